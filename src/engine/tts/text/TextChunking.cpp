/*
 * Cuts a text into synthesis chunks, counting in characters so that no cut splits one, and holds
 * the shared break characters and letter-name words. The chunker moves a window of the limit's
 * length over the text, looks backwards in it for a place to cut, and trims each piece before
 * storing it.
 */
#include "engine/tts/text/TextChunking.hpp"

#include "engine/tts/text/detail/TextScalars.hpp"
#include "platform/text/Characters.hpp"
#include "platform/text/ScalarProperties.hpp"

namespace velquor {
namespace {

bool startsWithWhitespace(std::string_view character)
{
    auto const scalar = detail::firstScalar(character);
    return scalar && lumora::text::isWhiteSpaceScalar(*scalar);
}

} // namespace

BreakCharacterSet const& synthesisBreakCharacters()
{
    static BreakCharacterSet const shared { ",", ".", ";", ":", "!", "?", "\u2026", "\u2014" };
    return shared;
}

std::set<std::string, std::less<>> const& letterNameOverrideWords()
{
    static std::set<std::string, std::less<>> const shared { "AI", "US" };
    return shared;
}

std::vector<std::string> chunkTextForSynthesis(
    std::string_view text, std::int64_t maxLength, BreakCharacterSet const& breakCharacters)
{
    std::vector<std::string> chunks;
    lumora::text::CharacterView const characters(text);
    auto const n = characters.count();
    if (n == 0) {
        return chunks;
    }
    // At least 1, so that `end - 1` below can't fall before `start` and each cut moves forward.
    auto const limit = static_cast<std::size_t>(maxLength < 1 ? 1 : maxLength);
    auto appendTrimmed = [&](std::size_t from, std::size_t to) {
        auto const trimmed = detail::trimmedWhitespaceAndNewlines(characters.slice(from, to));
        if (!trimmed.empty()) {
            chunks.emplace_back(trimmed);
        }
    };
    if (n <= limit) {
        appendTrimmed(0, n);
        return chunks;
    }
    std::size_t start = 0;
    auto skipWhitespace = [&] {
        while (start < n && startsWithWhitespace(characters[start])) {
            ++start;
        }
    };
    // Whitespace at a chunk's start would use up part of its window and then be trimmed away.
    skipWhitespace();
    while (n - start > limit) {
        auto const end = start + limit;
        auto cut = end;
        // With a limit of 5, "ab, cdef" has its rightmost break at index 3, the space, so the cut
        // is 4 and the chunks are "ab," and "cdef".
        for (auto p = end - 1; p > start; --p) {
            auto const character = characters[p];
            if (startsWithWhitespace(character) || breakCharacters.find(character) != breakCharacters.end()) {
                cut = p + 1;
                break;
            }
        }
        appendTrimmed(start, cut);
        start = cut;
        skipWhitespace();
    }
    if (start < n) {
        appendTrimmed(start, n);
    }
    return chunks;
}

} // namespace velquor
