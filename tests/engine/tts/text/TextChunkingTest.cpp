/*
 * Checks how text is cut into pieces for speech synthesis, with the expected pieces written out
 * row by row. A row gives a text, a length limit and whether the shared punctuation set is in
 * force, and one parameterised test runs the rows. Separate tests pin the shared sets and the
 * piece count for a very large text.
 */
#include "engine/tts/text/TextChunking.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velquor {
namespace {

using Chunks = std::vector<std::string>;

struct TextChunkingChunkCase {
    char const* name;
    std::string text;
    std::int64_t maxLength;
    bool breakAtPunctuation; // the shared break set, else none
    Chunks chunks;
};

class SynthesisChunks : public testing::TestWithParam<TextChunkingChunkCase> { };

TEST_P(SynthesisChunks, CutAtTheRightmostWhitespaceOrBreak)
{
    auto const& row = GetParam();
    // An empty set leaves whitespace as the one kind of place to cut, which the rows with false
    // rely on.
    BreakCharacterSet const none;
    EXPECT_EQ(
        chunkTextForSynthesis(row.text, row.maxLength, row.breakAtPunctuation ? synthesisBreakCharacters() : none),
        row.chunks);
}

// In RightmostWins the first window is "Hi, ther": its space lies to the right of the comma, so
// the piece is "Hi," and the space is dropped. In WindowStartIsNoCut the second window is ",efg",
// and a break at its very start does not end a piece. In ClustersCountOnce three accented letters
// and a space fill the 4, since a letter and its combining accent count once.
INSTANTIATE_TEST_SUITE_P(TextChunking, SynthesisChunks,
    testing::Values(TextChunkingChunkCase { "Empty", "", 10, true, {} },
        TextChunkingChunkCase { "OnlySpaces", "   ", 10, true, {} },
        TextChunkingChunkCase { "FitsTrimmed", "  Hello world  ", 50, true, { "Hello world" } },
        TextChunkingChunkCase { "AtSpaces", "aaaa bbbb cccc", 6, false, { "aaaa", "bbbb", "cccc" } },
        TextChunkingChunkCase { "NoCutPosition", "abcdefghij", 4, true, { "abcd", "efgh", "ij" } },
        TextChunkingChunkCase { "RightmostWins", "Hi, there friend", 8, true, { "Hi,", "there", "friend" } },
        TextChunkingChunkCase { "AfterCommas", "One,two,three", 6, true, { "One,", "two,", "three" } },
        TextChunkingChunkCase { "WindowStartIsNoCut", "abcd,efgh", 4, true, { "abcd", ",efg", "h" } },
        TextChunkingChunkCase { "NewlinesAreWhitespace", "one\ntwo\nthree", 5, false, { "one", "two", "three" } },
        TextChunkingChunkCase { "ClustersCountOnce", "e\u0301e\u0301e\u0301 e\u0301e\u0301", 4, false,
            { "e\u0301e\u0301e\u0301", "e\u0301e\u0301" } },
        TextChunkingChunkCase {
            "EllipsisAndDash", "wait\u2026what\u2014now", 6, true, { "wait\u2026", "what\u2014", "now" } },
        TextChunkingChunkCase { "LengthBelowOneIsOne", "ab", 0, true, { "a", "b" } },
        TextChunkingChunkCase { "InvalidUtf8Kept", " \xFF ab\xC3 ", 3, false, { "\xFF", "ab\xC3" } }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(TextChunking, SharedSets)
{
    EXPECT_EQ(synthesisBreakCharacters(), (BreakCharacterSet { ",", ".", ";", ":", "!", "?", "\u2026", "\u2014" }));
    // Compares addresses: both functions must hand out the same object, not two equal sets.
    EXPECT_EQ(&defaultChunkBreakCharacters(), &synthesisBreakCharacters());
    EXPECT_EQ(letterNameOverrideWords(), (std::set<std::string, std::less<>> { "AI", "US" }));
}

TEST(TextChunking, ATenMegabyteTextWithoutSpacesCutsEveryWindow)
{
    std::string const text(10'000'000, 'x');
    auto const chunks = chunkTextForSynthesis(text, 510, synthesisBreakCharacters());
    // Rounded up: 19,607 full pieces of 510, then one of 430.
    ASSERT_EQ(chunks.size(), (10'000'000 + 509) / 510);
    EXPECT_EQ(chunks.front().size(), 510U);
    EXPECT_EQ(chunks.back().size(), 10'000'000 % 510);
}

} // namespace
} // namespace velquor
