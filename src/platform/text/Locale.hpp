#pragma once

// The user's languages as the environment states them, and BCP-47 language tags.
// Safe to call from any thread.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::text {

// Reads one environment variable; absent gives nothing. Injected so tests need not touch the process.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// Reads the process environment.
EnvironmentLookup processEnvironment();

// The locale of messages as a BCP-47 tag: the first non-empty of LC_ALL, LC_MESSAGES
// and LANG, without its encoding and modifier ("fr_FR.UTF-8" -> "fr-FR"). The "C" and
// "POSIX" locales, and an unreadable value, give nothing.
std::optional<std::string> currentLocaleTag(EnvironmentLookup const& environment = processEnvironment());

// The user's languages in order of preference, as BCP-47 tags: the colon-separated
// LANGUAGE list, then the current locale; duplicates and unreadable entries dropped.
// As with gettext, LANGUAGE counts only when a locale other than "C" is set.
std::vector<std::string> preferredLanguages(EnvironmentLookup const& environment = processEnvironment());

// The first preferred language; nothing when the environment names none.
std::optional<std::string> systemLanguage(EnvironmentLookup const& environment = processEnvironment());

// The words of the session's own surfaces (the system's panels and notices): French where the session's locale is
// French or names no language (C, POSIX), English otherwise.
std::string sessionWording(
    std::string_view french, std::string_view english, EnvironmentLookup const& environment = processEnvironment());

// The well-formed BCP-47 tag in canonical case ("EN-us" -> "en-US", "zh-hant-tw" ->
// "zh-Hant-TW"); nothing when the text is not a well-formed tag (ICU's "fr_FR" form included).
std::optional<std::string> canonicalLanguageTag(std::string_view tag);

// The lower-case language subtag of a BCP-47 tag or ICU identifier ("de-CH" -> "de",
// "en_US_POSIX" -> "en"); nothing for an empty, undetermined ("und") or unreadable one.
std::optional<std::string> languageCode(std::string_view identifier);

} // namespace lumora::text
