/*
 * Replaces the phoneme, sub and say-as elements of a text with what is to be spoken and records a
 * pronunciation override for each phoneme element. SSMLTagParser::parse runs one expression per
 * element kind and returns the elements last first. SSMLProcessor::process turns that order round,
 * counts the words before each phoneme element in a single walk, then copies the text between
 * elements and puts each replacement in its place; say-as contents go through SayAsInterpreter.
 * The compiled expressions are the only shared state and stay constant once built.
 */
#include "engine/tts/text/SSMLProcessor.hpp"

#include "engine/tts/text/SayAsInterpreter.hpp"
#include "engine/tts/text/UnicodeScalarTokens.hpp"
#include "engine/tts/text/detail/TextScalars.hpp"
#include "platform/text/Characters.hpp"
#include "platform/text/RegularExpression.hpp"
#include "platform/text/ScalarProperties.hpp"

#include <algorithm>
#include <array>
#include <exception>

namespace velquor {
namespace {

using lumora::text::RegularExpression;

RegularExpression caseInsensitivePattern(std::string_view pattern)
{
    return RegularExpression::create(pattern, RegularExpression::Matching::caseInsensitive);
}

// The attribute expressions are kept too: they are as constant as the element ones, and compiling them for every
// element cost more than the match itself.
struct SsmlPatterns {
    // Group 1 is the attribute text and group 2 the content, the order collectElements relies on.
    // Content stops at any "<", so when a sub element is nested in a phoneme element the outer one
    // does not match, while the inner one is still found and replaced.
    RegularExpression phoneme = caseInsensitivePattern(R"(<phoneme\s+([^>]+)>([^<]*)</phoneme>)");
    RegularExpression sub = caseInsensitivePattern(R"(<sub\s+([^>]+)>([^<]*)</sub>)");
    RegularExpression sayAs = caseInsensitivePattern(R"(<say-as\s+([^>]+)>([^<]*)</say-as>)");
    // The word boundary keeps this from matching the letters "ph" inside "alphabet".
    RegularExpression ph = caseInsensitivePattern(R"(\bph\s*=\s*["']([^"']*)["'])");
    RegularExpression alphabet = caseInsensitivePattern(R"(\balphabet\s*=\s*["']([^"']*)["'])");
    RegularExpression alias = caseInsensitivePattern(R"(\balias\s*=\s*["']([^"']*)["'])");
    RegularExpression interpretAs = caseInsensitivePattern(R"(\binterpret-as\s*=\s*["']([^"']*)["'])");
    RegularExpression format = caseInsensitivePattern(R"(\bformat\s*=\s*["']([^"']*)["'])");
};

SsmlPatterns const& ssmlPatterns()
{
    // Built on the first call; the language guarantees a single initialisation even when several
    // threads arrive together.
    static SsmlPatterns const shared;
    return shared;
}

std::optional<std::string> attributeValue(RegularExpression const& pattern, std::string_view attributes)
{
    auto const match = pattern.firstMatch(attributes);
    if (!match || match->groups.empty() || !match->groups[0]) {
        return std::nullopt;
    }
    // Match ranges count from the start of the string that was searched, so they apply to
    // `attributes` and not to the whole text.
    return std::string(match->groups[0]->of(attributes));
}

// Calls `make` with the attribute text and the content of every match; a tag it gives is appended.
template <typename Make>
void collectElements(
    RegularExpression const& element, std::string_view text, std::vector<SSMLParsedTag>& tags, Make make)
{
    for (auto const& match : element.matches(text)) {
        if (match.groups.size() < 2 || !match.groups[0] || !match.groups[1]) {
            continue;
        }
        // When `make` misses a required attribute it gives nothing, so no tag is recorded and the
        // element stays in the text with its markup.
        if (auto type = make(match.groups[0]->of(text), std::string(match.groups[1]->of(text)))) {
            tags.push_back({ std::move(*type), match.range });
        }
    }
}

// Apostrophe forms and prime marks that may stand inside a word, so that "don't" counts as one
// word and not two.
bool isWordApostrophe(char32_t scalar)
{
    return scalar == U'\u0027' || scalar == U'\u02BC' || scalar == U'\u201B' || scalar == U'\u2035'
        || scalar == U'\u2032';
}

bool isSsmlWordCharacter(std::string_view character)
{
    // The first scalar decides for letters and numbers, so a letter followed by combining marks is
    // still a word character.
    auto const first = detail::firstScalar(character);
    if (!first) {
        return false;
    }
    if (lumora::text::isAlphabeticScalar(*first) || lumora::text::hasNumericTypeScalar(*first)) {
        return true;
    }
    // An apostrophe counts only as a character of its own, not as the start of a longer cluster.
    if (isWordApostrophe(*first) && detail::decodeScalarAt(character, 0).length == character.size()) {
        return true;
    }
    return containsEmoji(character);
}

// The word index of each position (ascending, character boundaries), in one walk of the text.
std::vector<std::int64_t> wordIndices(std::string_view text, std::vector<std::size_t> const& positions)
{
    std::vector<std::int64_t> indices;
    indices.reserve(positions.size());
    if (positions.empty()) {
        return indices;
    }
    // The walk stops at the last position and reads nothing behind it, which is one reason the
    // positions must ascend.
    lumora::text::CharacterView const characters(text.substr(0, positions.back()));
    std::int64_t count = 0;
    bool inWord = false;
    std::size_t next = 0;
    // Runs one step past the last character, so that a position at the very end of the prefix is
    // answered too.
    for (std::size_t i = 0; i <= characters.count() && next < positions.size(); ++i) {
        // Positions are answered before the character at this offset is examined, so a word counts
        // only once a non-word character after it has been passed. In "Say hi" position 4 gives 1,
        // and position 6 also gives 1 because "hi" has not ended.
        while (next < positions.size() && positions[next] <= characters.offset(i)) {
            indices.push_back(count);
            ++next;
        }
        if (i == characters.count()) {
            break;
        }
        if (isSsmlWordCharacter(characters[i])) {
            inWord = true;
        } else {
            if (inWord) {
                ++count;
            }
            inWord = false;
        }
    }
    while (indices.size() < positions.size()) {
        indices.push_back(count);
    }
    return indices;
}

} // namespace

std::vector<SSMLParsedTag> SSMLTagParser::parse(std::string_view text)
{
    auto const& shared = ssmlPatterns();
    std::vector<SSMLParsedTag> tags;
    collectElements(shared.phoneme, text, tags,
        [&](std::string_view attributes, std::string content) -> std::optional<SSMLParsedTag::TagType> {
            auto ph = attributeValue(shared.ph, attributes);
            if (!ph) {
                return std::nullopt;
            }
            auto alphabet = attributeValue(shared.alphabet, attributes).value_or("ipa");
            return SSMLParsedTag::Phoneme { std::move(alphabet), std::move(*ph), std::move(content) };
        });
    collectElements(shared.sub, text, tags,
        [&](std::string_view attributes, std::string content) -> std::optional<SSMLParsedTag::TagType> {
            auto alias = attributeValue(shared.alias, attributes);
            if (!alias) {
                return std::nullopt;
            }
            return SSMLParsedTag::Sub { std::move(*alias), std::move(content) };
        });
    collectElements(shared.sayAs, text, tags,
        [&](std::string_view attributes, std::string content) -> std::optional<SSMLParsedTag::TagType> {
            auto interpretAs = attributeValue(shared.interpretAs, attributes);
            if (!interpretAs) {
                return std::nullopt;
            }
            // A missing format stays empty here; the date rule then uses its own default order.
            return SSMLParsedTag::SayAs { std::move(*interpretAs), attributeValue(shared.format, attributes),
                std::move(content) };
        });
    // The three passes append their tags kind by kind, so they still have to be merged into one
    // order by position.
    std::stable_sort(tags.begin(), tags.end(),
        [](SSMLParsedTag const& a, SSMLParsedTag const& b) { return a.range.begin > b.range.begin; });
    return tags;
}

SSMLProcessingResult SSMLProcessor::process(std::string_view text)
{
    // Without a "<" no expression can match, so plain text skips them altogether.
    if (text.find('<') == std::string_view::npos) {
        return { std::string(text), {} };
    }
    std::vector<SSMLParsedTag> tags;
    try {
        tags = SSMLTagParser::parse(text);
    } catch (std::exception const&) {
        // Only a text ICU cannot index is refused; it passes unchanged.
        return { std::string(text), {} };
    }
    // Elements never overlap (contents hold no "<", attributes no ">"), so the text before each element is the input
    // with the earlier elements still in place, and the text is rebuilt front to back in one copy.
    std::reverse(tags.begin(), tags.end());
    // One start per phoneme element, ascending after the reversal as wordIndices needs. The count
    // runs over the input, so names and attribute values in earlier markup count as words too.
    std::vector<std::size_t> phonemeStarts;
    for (auto const& tag : tags) {
        if (std::holds_alternative<SSMLParsedTag::Phoneme>(tag.type)) {
            phonemeStarts.push_back(tag.range.begin);
        }
    }
    auto const indices = wordIndices(text, phonemeStarts);

    SSMLProcessingResult result;
    result.text.reserve(text.size());
    std::size_t copied = 0;
    std::size_t nextIndex = 0;
    for (auto const& tag : tags) {
        // Guards the subtraction below, which is unsigned and would wrap if an element began
        // inside text already consumed.
        if (tag.range.begin < copied) {
            continue;
        }
        result.text.append(text.substr(copied, tag.range.begin - copied));
        copied = tag.range.end;
        if (auto const* phoneme = std::get_if<SSMLParsedTag::Phoneme>(&tag.type)) {
            result.text += phoneme->content;
            // Takes the indices in the order in which phonemeStarts was filled, so both loops must
            // pick the same elements.
            result.phoneticOverrides.push_back({ indices[nextIndex++], phonemeTokens(phoneme->ph),
                unicodeScalarTokens(phoneme->ph), phoneme->ph, std::string(detail::trimmedBlanks(phoneme->content)) });
        } else if (auto const* sub = std::get_if<SSMLParsedTag::Sub>(&tag.type)) {
            result.text += sub->alias;
        } else {
            auto const& sayAs = std::get<SSMLParsedTag::SayAs>(tag.type);
            result.text += SayAsInterpreter::interpret(sayAs.content, sayAs.interpretAs,
                sayAs.format ? std::optional<std::string_view>(*sayAs.format) : std::nullopt);
        }
    }
    result.text.append(text.substr(copied));
    // Produced last element first, as the overrides of equal index are ordered.
    std::reverse(result.phoneticOverrides.begin(), result.phoneticOverrides.end());
    std::stable_sort(result.phoneticOverrides.begin(), result.phoneticOverrides.end(),
        [](TtsPhoneticOverride const& a, TtsPhoneticOverride const& b) { return a.wordIndex < b.wordIndex; });
    return result;
}

std::int64_t SSMLProcessor::wordIndex(std::size_t position, std::string_view text)
{
    // A position past the end is clamped to the length of the text. The list has one entry, so
    // front() has something to return.
    return wordIndices(text, { std::min(position, text.size()) }).front();
}

std::vector<std::string> SSMLProcessor::phonemeTokens(std::string_view ph)
{
    auto const trimmed = detail::trimmedBlanks(ph);
    // A value without inner spaces stays one token, and an empty value gives one empty token
    // rather than an empty list.
    if (trimmed.find(' ') == std::string_view::npos) {
        return { std::string(trimmed) };
    }
    std::vector<std::string> tokens;
    std::size_t start = 0;
    while (start <= trimmed.size()) {
        auto end = trimmed.find(' ', start);
        if (end == std::string_view::npos) {
            end = trimmed.size();
        }
        // Drops the empty piece between adjacent spaces, so a double space separates two tokens
        // just as a single one does.
        if (end > start) {
            tokens.emplace_back(trimmed.substr(start, end - start));
        }
        start = end + 1;
    }
    return tokens;
}

} // namespace velquor
