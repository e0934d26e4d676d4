/*
 * Works out the user's languages from locale variables and brings language tags to canonical form
 * through ICU. Each environment value loses its encoding and modifier, is converted to a tag and
 * then passes through canonicalLanguageTag, so entries can be compared as plain strings. The
 * preference list is built on the current locale, and the system language is the head of that
 * list. Variables are read through the lookup passed in, and nothing is kept between calls.
 */
#include "platform/text/Locale.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

#include <unicode/uloc.h>

#include "platform/text/detail/Icu.hpp"

namespace lumora::text {

namespace {

bool isAsciiLetters(std::string_view text)
{
    return std::all_of(
        text.begin(), text.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

// "fr_FR.UTF-8@euro" -> "fr-FR"; the C locale and anything ICU cannot read give nothing.
std::optional<std::string> tagFromPosixLocale(std::string_view value)
{
    // Without a '.' or '@' the search gives npos, and substr then keeps the whole value.
    value = value.substr(0, value.find_first_of(".@"));
    if (value.empty() || value == "C" || value == "POSIX") {
        return std::nullopt;
    }
    std::string const identifier(value);
    std::array<char, ULOC_FULLNAME_CAPACITY> tag {};
    UErrorCode status = U_ZERO_ERROR;
    uloc_toLanguageTag(identifier.c_str(), tag.data(), static_cast<int32_t>(tag.size()), true, &status);
    // ICU's not-terminated warning does not count as a failure, yet it means the buffer has no
    // closing null, so reading it as a C string would run past its end.
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING) {
        return std::nullopt;
    }
    auto canonical = canonicalLanguageTag(tag.data());
    // "und" is the tag of an undetermined language, so it counts as no language at all.
    if (!canonical || *canonical == "und") {
        return std::nullopt;
    }
    return canonical;
}

std::optional<std::string> nonEmpty(EnvironmentLookup const& environment, std::string_view name)
{
    // A variable set to an empty string counts as unset, which lets the caller go on to its next
    // source.
    auto value = environment(name);
    if (value && value->empty()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

EnvironmentLookup processEnvironment()
{
    return [](std::string_view name) -> std::optional<std::string> {
        char const* value = std::getenv(std::string(name).c_str());
        if (value == nullptr) {
            return std::nullopt;
        }
        // Copied at once, since a later change to the environment may overwrite what getenv points
        // to.
        return std::string(value);
    };
}

std::optional<std::string> currentLocaleTag(EnvironmentLookup const& environment)
{
    for (auto const* name : { "LC_ALL", "LC_MESSAGES", "LANG" }) {
        if (auto value = nonEmpty(environment, name)) {
            // The first non-empty variable decides even when it names no language: LC_ALL=C with
            // LANG=fr_FR.UTF-8 gives nothing, not French.
            return tagFromPosixLocale(*value);
        }
    }
    return std::nullopt;
}

std::string sessionWording(std::string_view french, std::string_view english, EnvironmentLookup const& environment)
{
    auto const tag = currentLocaleTag(environment);
    auto const code = tag ? languageCode(*tag) : std::nullopt;
    return std::string(!code || *code == "fr" ? french : english);
}

std::vector<std::string> preferredLanguages(EnvironmentLookup const& environment)
{
    auto const locale = currentLocaleTag(environment);
    if (!locale) {
        return {};
    }
    std::vector<std::string> languages;
    // Keeps the first place of a repeated language, so the order of preference holds.
    auto add = [&](std::optional<std::string> tag) {
        if (tag && std::find(languages.begin(), languages.end(), *tag) == languages.end()) {
            languages.push_back(std::move(*tag));
        }
    };
    std::string_view list;
    // Held in a variable of its own because `list` views its characters throughout the loop below.
    auto const languageList = nonEmpty(environment, "LANGUAGE");
    if (languageList) {
        list = *languageList;
    }
    // Takes one entry per turn and drops those that give no tag, empty ones included: "fr_CA::en"
    // adds fr-CA, then en.
    while (!list.empty()) {
        auto const end = list.find(':');
        add(tagFromPosixLocale(list.substr(0, end)));
        list = end == std::string_view::npos ? std::string_view {} : list.substr(end + 1);
    }
    // Added last, as the least preferred. It is known to hold a tag here, so the result has at
    // least one entry.
    add(locale);
    return languages;
}

std::optional<std::string> systemLanguage(EnvironmentLookup const& environment)
{
    auto languages = preferredLanguages(environment);
    if (languages.empty()) {
        return std::nullopt;
    }
    return std::move(languages.front());
}

std::optional<std::string> canonicalLanguageTag(std::string_view tag)
{
    if (tag.empty() || tag.size() >= ULOC_FULLNAME_CAPACITY) {
        return std::nullopt;
    }
    std::string const input(tag);
    std::array<char, ULOC_FULLNAME_CAPACITY> identifier {};
    int32_t parsedLength = 0;
    UErrorCode status = U_ZERO_ERROR;
    uloc_forLanguageTag(
        input.c_str(), identifier.data(), static_cast<int32_t>(identifier.size()), &parsedLength, &status);
    // ICU stops at the first subtag it cannot read; a tag is well-formed only when all of it was read.
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING
        || parsedLength != static_cast<int32_t>(input.size())) {
        return std::nullopt;
    }
    // Writing the parsed identifier back as a tag is what puts the case of the subtags in
    // canonical form.
    std::array<char, ULOC_FULLNAME_CAPACITY> canonical {};
    uloc_toLanguageTag(identifier.data(), canonical.data(), static_cast<int32_t>(canonical.size()), true, &status);
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING) {
        return std::nullopt;
    }
    return std::string(canonical.data());
}

std::optional<std::string> languageCode(std::string_view identifier)
{
    if (identifier.empty()) {
        return std::nullopt;
    }
    // getLanguage points into the locale object, so the code is copied into a string of its own.
    std::string language = detail::makeLocale(identifier).getLanguage();
    if (language.size() < 2 || language.size() > 8 || !isAsciiLetters(language) || language == "und") {
        return std::nullopt;
    }
    // Lowered by hand for ASCII only, so the process's C locale has no say in the result.
    std::transform(language.begin(), language.end(), language.begin(),
        [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return language;
}

} // namespace lumora::text
