/*
 * Judges language tags by their syntax alone and carries the verdict in catalogue entries to and
 * from JSON. The tag is split at its hyphens; grandfathered and private-use tags are settled
 * first, and the rest is walked left to right with one index, the tail going to the extension
 * check. The pieces are views into the caller's text, which must outlive them. A new entry has its
 * status computed, while one read from JSON keeps the status stored there.
 */
#include "dictation/LanguageCatalogEntry.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/json/JsonDecodeError.hpp"
#include "platform/json/JsonFields.hpp"
#include "platform/text/TextFolding.hpp"

namespace lumora {
namespace {

// RFC 5646's irregular and regular grandfathered tags, lower-cased.
constexpr std::array<std::string_view, 26> grandfatheredLanguageTags { "en-gb-oed", "i-ami", "i-bnn", "i-default",
    "i-enochian", "i-hak", "i-klingon", "i-lux", "i-mingo", "i-navajo", "i-pwn", "i-tao", "i-tay", "i-tsu", "sgn-be-fr",
    "sgn-be-nl", "sgn-ch-de", "art-lojban", "cel-gaulish", "no-bok", "no-nyn", "zh-guoyu", "zh-hakka", "zh-min",
    "zh-min-nan", "zh-xiang" };

// ASCII only: any other byte (every byte of a non-ASCII character) belongs to no class.
bool isTagLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isTagDigit(char c) { return c >= '0' && c <= '9'; }
bool isTagAlnum(char c) { return isTagLetter(c) || isTagDigit(c); }

// True for empty text, so callers check the length as well.
bool tagAllOf(std::string_view text, bool (*test)(char)) { return std::all_of(text.begin(), text.end(), test); }
bool lettersOfLength(std::string_view text, std::size_t low, std::size_t high)
{
    return text.size() >= low && text.size() <= high && tagAllOf(text, isTagLetter);
}
bool alnumsOfLength(std::string_view text, std::size_t low, std::size_t high)
{
    return text.size() >= low && text.size() <= high && tagAllOf(text, isTagAlnum);
}

// Changes ASCII letters only, so the length stays the same and other bytes pass through.
std::string tagLowercased(std::string_view text)
{
    std::string lower(text);
    for (auto& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

// Yields at least one piece, even for empty text, so subtags[0] exists for the callers. "en--US"
// gives "en", "" and "US".
std::vector<std::string_view> splitTagKeepingEmpty(std::string_view text)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        auto const dash = text.find('-', start);
        if (dash == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, dash - start));
        start = dash + 1;
    }
}

// Needs at least one subtag after the x: "x" alone fails, "x-a" passes.
bool isPrivateUseRest(std::vector<std::string_view> const& subtags, std::size_t from)
{
    if (from >= subtags.size()) {
        return false;
    }
    for (auto i = from; i < subtags.size(); ++i) {
        if (!alnumsOfLength(subtags[i], 1, 8)) {
            return false;
        }
    }
    return true;
}

// The four-character form must start with a digit: "1996" is a variant, "Latn" is not.
bool isVariant(std::string_view subtag)
{
    return alnumsOfLength(subtag, 5, 8)
        || (subtag.size() == 4 && isTagDigit(subtag[0]) && tagAllOf(subtag, isTagAlnum));
}

bool extensionsAreValid(std::vector<std::string_view> const& subtags, std::size_t index)
{
    std::vector<char> singletons;
    while (index < subtags.size()) {
        auto const subtag = subtags[index];
        if (subtag.size() != 1 || !isTagAlnum(subtag[0])) {
            return false;
        }
        auto const singleton = tagLowercased(subtag)[0];
        // Everything after x is private use, so one-character subtags there no longer open an
        // extension.
        if (singleton == 'x') {
            return isPrivateUseRest(subtags, index + 1);
        }
        // Compared in lower case, so "en-a-bbb-A-ccc" repeats a singleton and fails.
        if (std::find(singletons.begin(), singletons.end(), singleton) != singletons.end()) {
            return false;
        }
        singletons.push_back(singleton);
        auto const first = ++index;
        // The minimum of two characters stops the run at the next singleton, which the outer loop
        // then reads.
        while (index < subtags.size() && alnumsOfLength(subtags[index], 2, 8)) {
            ++index;
        }
        // A singleton needs a subtag of its own: "en-a" fails, and so does "en-a-b-cc", at the a.
        if (index == first) {
            return false;
        }
    }
    return true;
}

// Each optional part moves the index only when it matches, so a subtag out of order reaches
// extensionsAreValid, which refuses it for not being a single character. In "en-US-Latn" the
// region is taken, then "Latn" is no variant and fails there.
bool langtagIsValid(std::vector<std::string_view> const& subtags)
{
    if (!lettersOfLength(subtags[0], 2, 8)) {
        return false;
    }
    std::size_t index = 1;
    // Only a language of two or three letters may take extended subtags, three at most, as "cmn"
    // in "zh-cmn-Hans-CN".
    if (subtags[0].size() <= 3) {
        for (int taken = 0; taken < 3 && index < subtags.size() && lettersOfLength(subtags[index], 3, 3); ++taken) {
            ++index;
        }
    }
    if (index < subtags.size() && lettersOfLength(subtags[index], 4, 4)) {
        ++index;
    }
    // Two letters or three digits, such as "US" or "419".
    if (index < subtags.size()
        && (lettersOfLength(subtags[index], 2, 2)
            || (subtags[index].size() == 3 && tagAllOf(subtags[index], isTagDigit)))) {
        ++index;
    }
    std::vector<std::string> variants;
    while (index < subtags.size() && isVariant(subtags[index])) {
        auto variant = tagLowercased(subtags[index]);
        // A repeated variant is refused whatever its case, as in "sl-rozaj-ROZAJ".
        if (std::find(variants.begin(), variants.end(), variant) != variants.end()) {
            return false;
        }
        variants.push_back(std::move(variant));
        ++index;
    }
    return extensionsAreValid(subtags, index);
}

} // namespace

std::string_view rawValue(BCP47ValidationStatus status)
{
    return status == BCP47ValidationStatus::valid ? "valid" : "invalid";
}

LanguageCatalogEntry LanguageCatalogEntry::make(
    std::optional<std::string> id, std::string bcp47Tag, std::string displayName)
{
    auto const status = validationStatusFor(bcp47Tag);
    // Copies the tag when no id is given; this must precede the move of bcp47Tag below.
    auto entryId = id ? std::move(*id) : bcp47Tag;
    return { std::move(entryId), std::move(bcp47Tag), std::move(displayName), status };
}

BCP47ValidationStatus LanguageCatalogEntry::validationStatusFor(std::string_view tag)
{
    auto const subtags = splitTagKeepingEmpty(tag);
    // Catches empty text and a leading, trailing or doubled hyphen.
    if (std::any_of(subtags.begin(), subtags.end(), [](std::string_view subtag) { return subtag.empty(); })) {
        return BCP47ValidationStatus::invalid;
    }
    // Full Unicode lower-casing, so the Kelvin sign spells the k of a grandfathered tag.
    auto const lowered = text::lowercased(tag, "en");
    // Looked up whole before the grammar, which would refuse some of these: "i-klingon" starts
    // with a single letter.
    if (std::find(grandfatheredLanguageTags.begin(), grandfatheredLanguageTags.end(), lowered)
        != grandfatheredLanguageTags.end()) {
        return BCP47ValidationStatus::valid;
    }
    bool const valid = tagLowercased(subtags[0]) == "x" ? isPrivateUseRest(subtags, 1) : langtagIsValid(subtags);
    return valid ? BCP47ValidationStatus::valid : BCP47ValidationStatus::invalid;
}

void to_json(nlohmann::json& json, LanguageCatalogEntry const& entry)
{
    json = nlohmann::json::object();
    json["id"] = entry.id;
    json["bcp47Tag"] = entry.bcp47Tag;
    json["displayName"] = entry.displayName;
    json["validationStatus"] = std::string(rawValue(entry.validationStatus));
}

// An unknown status throws after the three texts are assigned, leaving the entry partly
// overwritten.
void from_json(nlohmann::json const& json, LanguageCatalogEntry& entry)
{
    entry.id = json::requiredField<std::string>(json, "id");
    entry.bcp47Tag = json::requiredField<std::string>(json, "bcp47Tag");
    entry.displayName = json::requiredField<std::string>(json, "displayName");
    auto const status = json::requiredField<std::string>(json, "validationStatus");
    // Matches exactly the words rawValue writes, case included.
    if (status == "valid") {
        entry.validationStatus = BCP47ValidationStatus::valid;
    } else if (status == "invalid") {
        entry.validationStatus = BCP47ValidationStatus::invalid;
    } else {
        throw json::JsonDecodeError::dataCorrupted("Statut de validation inconnu : " + status);
    }
}

} // namespace lumora
