/*
 * Finds the words on which successive recognition hypotheses agree. Each hypothesis is split into
 * words with byte offsets, and the words are compared by keys that ignore case and trailing
 * punctuation. A new hypothesis is lined up first with the confirmed prefix and then with the
 * previous keys, which it replaces, and the agreed words are cut from its own text. Committing
 * uses the alignment once more to drop extra leading words and then clears the state.
 */
#include "audio/TranscriptAgreement.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace lumora {
namespace {

struct Word {
    std::size_t begin = 0; // byte offsets in the hypothesis
    std::size_t end = 0;
};

using Keys = std::vector<std::string>;

bool isPunctuationOrSymbol(UChar32 c)
{
    // Symbols such as + and $ count here as well as punctuation.
    auto const mask = U_GET_GC_MASK(c);
    return (mask & (U_GC_P_MASK | U_GC_S_MASK)) != 0;
}

// Words are kept as offsets so that callers can cut the original text with its spacing. A
// malformed byte decodes to a negative value and counts as part of a word.
std::vector<Word> splitWords(std::string_view text)
{
    std::vector<Word> words;
    auto const* bytes = reinterpret_cast<std::uint8_t const*>(text.data());
    auto const length = static_cast<std::int32_t>(text.size());
    std::int32_t index = 0;
    constexpr auto outside = std::string_view::npos; // no word under way
    std::size_t start = outside;
    while (index < length) {
        // U8_NEXT moves the index past the character, so its first byte is noted beforehand.
        std::int32_t const before = index;
        UChar32 c = 0;
        U8_NEXT(bytes, index, length, c);
        if (c >= 0 && u_isUWhiteSpace(c)) {
            if (start != outside) {
                words.push_back({ start, static_cast<std::size_t>(before) });
                start = outside;
            }
        } else if (start == outside) {
            start = static_cast<std::size_t>(before);
        }
    }
    if (start != outside) {
        words.push_back({ start, text.size() });
    }
    return words;
}

// There is one key per word, even an empty one for a lone dash, so key positions stay valid as
// word positions.
Keys keysOf(std::string_view text, std::vector<Word> const& words)
{
    Keys keys;
    keys.reserve(words.size());
    for (auto const& word : words) {
        keys.push_back(TranscriptAgreement::key(text.substr(word.begin, word.end - word.begin)));
    }
    return keys;
}

// Compares the start of a with b from the offset on; an offset at or past the end of b gives 0.
std::size_t commonPrefix(Keys const& a, Keys const& b, std::size_t bOffset)
{
    std::size_t count = 0;
    while (count < a.size() && bOffset + count < b.size() && a[count] == b[bOffset + count]) {
        ++count;
    }
    return count;
}

// Leading words of the new keys to skip so that they line up with the confirmed prefix.
std::size_t alignToConfirmed(std::optional<Keys> const& confirmed, Keys const& keys)
{
    // Lining up takes a run of two matching keys, so a shorter side cannot be aligned.
    if (!confirmed || confirmed->size() < 2 || keys.size() < 2) {
        return 0;
    }
    Keys const& prefix = *confirmed;
    std::size_t const shared = std::min(prefix.size(), keys.size());
    std::size_t firstDifference = 0;
    while (firstDifference < shared && prefix[firstDifference] == keys[firstDifference]) {
        ++firstDifference;
    }
    if (firstDifference >= std::min<std::size_t>(shared, 2)) {
        return 0; // full agreement, or the first disagreement is at the third position or later
    }
    // With the prefix "we will go" and the new keys "so we will go", offset 1 matches and one word
    // is skipped. The bound leaves at least two keys to compare, and the smallest matching offset
    // wins.
    for (std::size_t j = 1; j + 2 <= keys.size(); ++j) {
        if (commonPrefix(prefix, keys, j) >= 2) {
            return j;
        }
    }
    return 0;
}

// (shift, agreed length) of the new keys against the previous hypothesis.
std::pair<std::size_t, std::size_t> alignToPrevious(std::optional<Keys> const& previous, Keys const& keys)
{
    if (!previous) {
        return { 0, 0 };
    }
    if (!previous->empty()) {
        std::size_t const agreed = commonPrefix(*previous, keys, 0);
        // Agreement without a shift wins, even for a single word.
        if (agreed >= 1) {
            return { 0, agreed };
        }
    }
    if (keys.empty()) {
        return { 0, 0 };
    }
    // A shifted match needs two words, since one could agree by chance, unless the previous
    // hypothesis had only one. "go home" followed by "please go home" gives shift 1 and length 2.
    for (std::size_t shift = 1; shift <= 2 && shift <= keys.size(); ++shift) {
        std::size_t const agreed = commonPrefix(*previous, keys, shift);
        if (agreed >= 2 || (previous->size() == 1 && agreed == 1)) {
            return { shift, agreed };
        }
    }
    return { 0, 0 };
}

} // namespace

// "Home!?" becomes "home", while leading and inner marks stay, as in "(yes" and "don't". A word
// made only of marks gives an empty key.
std::string TranscriptAgreement::key(std::string_view word)
{
    auto const* bytes = reinterpret_cast<std::uint8_t const*>(word.data());
    auto length = static_cast<std::int32_t>(word.size());
    while (length > 0) {
        std::int32_t index = length;
        UChar32 c = 0;
        // U8_PREV steps back over a whole character, so the cut never splits a UTF-8 sequence.
        U8_PREV(bytes, 0, index, c);
        if (c < 0 || !isPunctuationOrSymbol(c)) {
            break;
        }
        length = index;
    }
    std::string lowered;
    icu::UnicodeString::fromUTF8(icu::StringPiece(word.data(), length)).toLower().toUTF8String(lowered);
    return lowered;
}

// The first hypothesis has nothing to agree with and yields an empty text. After "go home", the
// hypothesis "Go home now" yields "Go home".
std::string TranscriptAgreement::stableText(std::string_view hypothesis)
{
    auto const words = splitWords(hypothesis);
    auto const keys = keysOf(hypothesis, words);
    std::size_t const skipped = alignToConfirmed(confirmedPrefix, keys);
    Keys const aligned(keys.begin() + static_cast<std::ptrdiff_t>(skipped), keys.end());
    auto const [shift, agreed] = alignToPrevious(previousKeys, aligned);
    // Stored without the skipped and shifted words, so the next hypothesis is compared from the
    // same starting word.
    previousKeys = Keys(aligned.begin() + static_cast<std::ptrdiff_t>(shift), aligned.end());

    if (agreed == 0) {
        // A prefix that has just helped to line up the words is kept for the next hypothesis;
        // otherwise it no longer fits and is dropped.
        if (skipped == 0) {
            confirmedPrefix.reset();
        }
        return {};
    }
    // One word is too short a prefix for alignToConfirmed(), which needs two.
    if (agreed == 1) {
        confirmedPrefix.reset();
    } else {
        // The previous keys already hold the new hypothesis here, so their first entries are the
        // agreed words.
        confirmedPrefix = Keys(previousKeys->begin(), previousKeys->begin() + static_cast<std::ptrdiff_t>(agreed));
    }
    // Both offsets are added back to reach the original words. With one word skipped, no shift and
    // two agreed, the text runs from word 1 to word 2, counted from 0, with its own case and
    // punctuation.
    auto const& first = words[skipped + shift];
    auto const& last = words[skipped + shift + agreed - 1];
    return std::string(hypothesis.substr(first.begin, last.end - first.begin));
}

std::string TranscriptAgreement::commit(std::string_view hypothesis)
{
    auto const words = splitWords(hypothesis);
    auto const keys = keysOf(hypothesis, words);
    // The confirmed prefix takes precedence, and the previous keys serve only without one. With
    // "go home" confirmed, "please go home now" is committed as "go home now".
    std::size_t const skip
        = confirmedPrefix ? alignToConfirmed(confirmedPrefix, keys) : alignToPrevious(previousKeys, keys).first;
    // Cleared once the skip is known, so the next hypothesis starts afresh.
    previousKeys.reset();
    confirmedPrefix.reset();
    if (skip >= 1 && skip < words.size()) {
        return std::string(hypothesis.substr(words[skip].begin));
    }
    // With nothing to skip, the hypothesis is returned unchanged, including any white space around
    // it.
    return std::string(hypothesis);
}

} // namespace lumora
