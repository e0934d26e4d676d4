#include "text/ScriptMismatchGuard.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <set>

#include "platform/text/Characters.hpp"
#include "platform/text/RegularExpression.hpp"
#include "platform/text/TextError.hpp"
#include "platform/text/TextFolding.hpp"

namespace lumora::ScriptMismatchGuard {

namespace {

using text::RegularExpression;

std::set<std::string, std::less<>> const& latinScriptLanguageCodes()
{
    static std::set<std::string, std::less<>> const codes { "af", "az", "br", "bs", "ca", "cs", "cy", "da", "de", "en",
        "es", "et", "eu", "fi", "fo", "fr", "gl", "ha", "haw", "hr", "ht", "hu", "id", "is", "it", "jw", "la", "lb",
        "ln", "lt", "lv", "mg", "mi", "ms", "mt", "nl", "nn", "no", "oc", "pl", "pt", "ro", "sk", "sl", "sn", "so",
        "sq", "su", "sv", "sw", "tk", "tl", "tr", "uz", "vi", "yo" };
    return codes;
}

std::optional<RegularExpression> makeForeignScriptRunPattern()
{
    static constexpr std::array scripts { "Cyrillic", "Han", "Hiragana", "Katakana", "Hangul", "Arabic", "Hebrew",
        "Thai", "Devanagari", "Bengali", "Tamil", "Telugu", "Kannada", "Malayalam", "Gujarati", "Gurmukhi", "Armenian",
        "Georgian", "Ethiopic", "Myanmar", "Khmer", "Lao", "Tibetan", "Sinhala" };
    // A run takes with it the marks and common signs its script uses (Arabic vowel marks, the katakana
    // lengthening mark, CJK punctuation) and any combining mark after its characters: a run goes whole or stays.
    std::string pattern = "(?:[";
    for (auto const* script : scripts) {
        pattern += std::string("\\p{Script_Extensions=") + script + "}";
    }
    pattern += "]\\p{M}*+)+";
    try {
        return RegularExpression::create(pattern);
    } catch (text::TextError const&) {
        return std::nullopt;
    }
}

std::optional<RegularExpression> const& foreignScriptRunPattern()
{
    static std::optional<RegularExpression> const pattern = makeForeignScriptRunPattern();
    return pattern;
}

// Every guarded script lies at U+0400 and beyond, whose UTF-8 lead bytes are 0xD0 and above: a text without
// one, as most Latin-script dictation is, needs no search.
bool mayHoldForeignScript(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0xD0; });
}

// The pattern when the guard applies to this language and text.
RegularExpression const* activePattern(std::string_view languageTag, std::string_view text)
{
    auto const& pattern = foreignScriptRunPattern();
    if (!pattern || !latinScriptLanguageCodes().contains(baseLanguageCode(languageTag))
        || !mayHoldForeignScript(text)) {
        return nullptr;
    }
    return &*pattern;
}

bool isLetterOrNumber(std::string_view character) { return text::isLetter(character) || text::isNumber(character); }

// Whether the run [begin, end) is to be removed: a short run glued to a letter or digit is the recogniser's
// noise; a run that stands as a word («the Chinese word for tea is 茶», «merci, 谢谢») is what the person said.
bool isRemovable(std::string_view text, std::vector<std::size_t> const& boundaries, std::size_t begin, std::size_t end)
{
    auto const first = std::lower_bound(boundaries.begin(), boundaries.end(), begin);
    auto const last = std::lower_bound(boundaries.begin(), boundaries.end(), end);
    auto const length = static_cast<std::size_t>(last - first);
    if (length > 8) {
        return false;
    }
    if (first != boundaries.begin() && isLetterOrNumber(text.substr(*(first - 1), begin - *(first - 1)))) {
        return true;
    }
    return last + 1 < boundaries.end() && isLetterOrNumber(text.substr(end, *(last + 1) - end));
}

std::string tidiedSpacing(std::string const& text)
{
    static auto const blanks = RegularExpression::create("[ \\t]{2,}");
    static auto const newlines = RegularExpression::create("\\n{3,}");
    return text::trimmingWhitespaceAndNewlines(newlines.replacingMatches(blanks.replacingMatches(text, " "), "\n\n"));
}

} // namespace

std::string baseLanguageCode(std::string_view languageTag)
{
    auto const start = languageTag.find_first_not_of("-_");
    if (start == std::string_view::npos) {
        return {};
    }
    auto const rest = languageTag.substr(start);
    return text::lowercased(rest.substr(0, rest.find_first_of("-_")));
}

bool isForeignScriptTranscript(std::string_view text, std::string_view languageTag)
{
    if (text::trimmingWhitespaceAndNewlines(text).empty()) {
        return false;
    }
    auto const* pattern = activePattern(languageTag, text);
    if (pattern == nullptr || !pattern->firstMatch(text)) {
        return false;
    }
    auto const remainder = pattern->replacingMatches(text, "");
    auto const boundaries = text::characterBoundaries(remainder);
    for (std::size_t i = 0; i + 1 < boundaries.size(); ++i) {
        if (isLetterOrNumber(std::string_view(remainder).substr(boundaries[i], boundaries[i + 1] - boundaries[i]))) {
            return false;
        }
    }
    return true;
}

std::string removingForeignScriptRuns(std::string_view text, std::string_view languageTag)
{
    auto const* pattern = activePattern(languageTag, text);
    if (pattern == nullptr) {
        return std::string(text);
    }
    auto const runs = pattern->matches(text);
    if (runs.empty()) {
        return std::string(text);
    }
    auto const boundaries = text::characterBoundaries(text);
    std::string kept;
    std::size_t copied = 0;
    bool removed = false;
    for (auto const& run : runs) {
        if (isRemovable(text, boundaries, run.range.begin, run.range.end)) {
            kept.append(text.substr(copied, run.range.begin - copied));
            copied = run.range.end;
            removed = true;
        }
    }
    if (!removed) {
        return std::string(text);
    }
    kept.append(text.substr(copied));
    return tidiedSpacing(kept);
}

} // namespace lumora::ScriptMismatchGuard
