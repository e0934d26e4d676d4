#include "engine/vocabulary/CtcDPAlgorithm.hpp"

#include "engine/CtcRowsFixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace velquor {
namespace {

using Rows = CtcDPAlgorithm::Rows;
using Match = CtcDPAlgorithm::Match;
using Ids = std::vector<std::int64_t>;

using test::hear;
using test::quietRows;
using test::rowsBlankId;

// One frame per value: a one-token keyword whose end-of-keyword score at row f + 1 is that value.
Rows scoreSequence(std::vector<float> const& scores)
{
    auto rows = quietRows(scores.size());
    for (std::size_t f = 0; f < scores.size(); ++f) {
        hear(rows, f, 5, scores[f]);
    }
    return rows;
}

TEST(CtcDPAlgorithm, TheExpandedSequenceInterleavesBlanks)
{
    using Kind = CtcDPAlgorithm::ExpandedSymbolKind;
    std::vector<CtcDPAlgorithm::ExpandedSymbol> const expected { { Kind::blank, 0 }, { Kind::token, 7 },
        { Kind::blank, 0 }, { Kind::wildcard, 0 }, { Kind::blank, 0 } };
    EXPECT_EQ(CtcDPAlgorithm::expandedSymbols(Ids { 7, -1 }), expected);
    EXPECT_EQ(CtcDPAlgorithm::nonWildcardTokenCount(Ids { 7, -1, 9 }), 2u);
}

TEST(CtcDPAlgorithm, ARepeatedTokenNeedsABlankFrameBetweenItsRuns)
{
    auto run = quietRows(5);
    for (std::size_t f = 0; f < 5; ++f) {
        hear(run, f, 5);
    }
    EXPECT_TRUE(CtcDPAlgorithm::findMatches(run, Ids { 5, 5 }, rowsBlankId, -1.0f).empty());
    auto const tables = CtcDPAlgorithm::fillTables(run, Ids { 5, 5 }, rowsBlankId);
    EXPECT_FLOAT_EQ(tables.scoreAt(1, 1), -0.25f) << "one frame matches the first symbol";

    auto separated = quietRows(5);
    hear(separated, 0, 5);
    hear(separated, 1, 5);
    hear(separated, 2, rowsBlankId);
    hear(separated, 3, 5);
    EXPECT_EQ(CtcDPAlgorithm::findMatches(separated, Ids { 5, 5 }, rowsBlankId, -1.0f),
        (std::vector<Match> { { -0.375f, 1, 4 } }))
        << "a fresh start at frame 1 beats holding the first run";
}

TEST(CtcDPAlgorithm, AWildcardTakesAtLeastOneFrameAtNoCost)
{
    auto rows = quietRows(3);
    hear(rows, 0, 7);
    hear(rows, 2, 9);
    EXPECT_EQ(CtcDPAlgorithm::findMatches(rows, Ids { 7, -1, 9 }, rowsBlankId, -1.0f),
        (std::vector<Match> { { -0.25f, 0, 3 } }))
        << "(-0.25 + 0 - 0.25) over two counted tokens";

    auto adjacent = quietRows(2);
    hear(adjacent, 0, 7);
    hear(adjacent, 1, 9);
    EXPECT_TRUE(CtcDPAlgorithm::findMatches(adjacent, Ids { 7, -1, 9 }, rowsBlankId, -50.0f).empty());
}

TEST(CtcDPAlgorithm, WildcardsAloneAndAtEitherEnd)
{
    // Between two wildcards the blank cannot be skipped: free only when the blank lies outside the rows.
    auto const rows = quietRows(4);
    EXPECT_TRUE(CtcDPAlgorithm::findMatches(rows, Ids { -1, -1 }, rowsBlankId, -1.0f).empty());
    EXPECT_EQ(CtcDPAlgorithm::findMatches(rows, Ids { -1, -1 }, 40, -1.0f), (std::vector<Match> { { 0.0f, 0, 4 } }))
        << "divisor 1, score 0";

    auto leading = quietRows(5);
    hear(leading, 3, 5);
    auto const starts = CtcDPAlgorithm::findMatches(leading, Ids { -1, 5 }, rowsBlankId, -1.0f);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].startFrame, 0) << "holding the free wildcard ties with entering it later";
    EXPECT_EQ(starts[0].endFrame, 4);

    auto trailing = quietRows(6);
    hear(trailing, 1, 5);
    auto const ends = CtcDPAlgorithm::findMatches(trailing, Ids { 5, -1 }, rowsBlankId, -1.0f);
    EXPECT_EQ(ends, (std::vector<Match> { { -0.25f, 1, 6 } })) << "one match, ending at the last row";
}

TEST(CtcDPAlgorithm, ATokenPastTheRowIsUnreachableAndABlankPastItIsFree)
{
    auto rows = quietRows(3);
    hear(rows, 1, 5);
    auto const unreachable = CtcDPAlgorithm::fillTables(rows, Ids { 20 }, rowsBlankId);
    for (std::size_t r = 1; r <= 3; ++r) {
        EXPECT_EQ(unreachable.scoreAt(r, 1), CtcDPAlgorithm::unreachable);
    }
    EXPECT_TRUE(CtcDPAlgorithm::findMatches(rows, Ids { 20 }, rowsBlankId, -1e30f).empty());

    EXPECT_FLOAT_EQ(CtcDPAlgorithm::fillTables(rows, Ids { 5 }, rowsBlankId).scoreAt(3, 1), -50.25f);
    EXPECT_FLOAT_EQ(CtcDPAlgorithm::fillTables(rows, Ids { 5 }, 40).scoreAt(3, 1), -0.25f);
}

struct PeakCase {
    char const* name;
    std::vector<float> scores;
    float threshold;
    std::vector<Match> matches;
};

class PeakPicking : public testing::TestWithParam<PeakCase> { };

TEST_P(PeakPicking, LocalPeaksAtOrAboveTheThresholdAreMatches)
{
    EXPECT_EQ(
        CtcDPAlgorithm::findMatches(scoreSequence(GetParam().scores), Ids { 5 }, rowsBlankId, GetParam().threshold),
        GetParam().matches);
}

INSTANTIATE_TEST_SUITE_P(CtcDPAlgorithm, PeakPicking,
    testing::Values(PeakCase { "SecondOfTwoEqualPeaks", { -20, -12, -12, -30 }, -15, { { -12, 2, 3 } } },
        PeakCase { "FlatTopAtItsLastRow", { -30, -10, -10, -30 }, -15, { { -10, 2, 3 } } },
        PeakCase { "PeakAtTheThreshold", { -20, -15, -20 }, -15, { { -15, 1, 2 } } },
        PeakCase { "TwoSeparatePeaks", { -10, -30, -11, -30 }, -15, { { -10, 0, 1 }, { -11, 2, 3 } } },
        PeakCase { "BelowTheThreshold", { -20, -16, -20 }, -15, {} },
        PeakCase { "NotANumberNeverDetects", { -30, std::numeric_limits<float>::quiet_NaN(), -30 }, -40,
            { { -30, 0, 1 }, { -30, 2, 3 } } }),
    [](auto const& info) { return std::string(info.param.name); });

// 7 heard at `seven`, 9 at `nine`, any frames between taken by the wildcard.
Rows sevenThenNine(Rows rows, std::size_t seven, std::size_t nine, float value)
{
    hear(rows, seven, 7, value);
    hear(rows, nine, 9, value);
    return rows;
}

TEST(CtcDPAlgorithm, OverlappingAndTouchingSpansMergeIntoTheHigherScoresStart)
{
    auto overlapping = sevenThenNine(sevenThenNine(quietRows(30), 10, 19, -8), 18, 24, -6);
    EXPECT_EQ(CtcDPAlgorithm::findMatches(overlapping, Ids { 7, -1, 9 }, rowsBlankId, -15),
        (std::vector<Match> { { -6, 18, 25 } }));

    auto touching = sevenThenNine(sevenThenNine(quietRows(30), 10, 19, -8), 20, 24, -6);
    EXPECT_EQ(CtcDPAlgorithm::findMatches(touching, Ids { 7, -1, 9 }, rowsBlankId, -15),
        (std::vector<Match> { { -6, 20, 25 } }));
}

TEST(CtcDPAlgorithm, EmptyInputsAndTablesPastTheLimitFindNothing)
{
    EXPECT_TRUE(CtcDPAlgorithm::findMatches({}, Ids { 5 }, rowsBlankId, -100).empty());
    EXPECT_TRUE(CtcDPAlgorithm::findMatches(quietRows(3), Ids {}, rowsBlankId, -100).empty());
    EXPECT_TRUE(CtcDPAlgorithm::findMatches(quietRows(2), Ids { 1, 2, 3 }, rowsBlankId, -1000).empty());
    EXPECT_GT(CtcDPAlgorithm::tableBytes(100'000'000, 1000), CtcDPAlgorithm::maximumTableBytes);
    EXPECT_EQ(CtcDPAlgorithm::tableBytes(std::numeric_limits<std::size_t>::max(), 2),
        std::numeric_limits<std::size_t>::max());
    auto const empty = CtcDPAlgorithm::fillTables(quietRows(2), Ids {}, rowsBlankId);
    EXPECT_EQ(empty.columns, 1u);
    EXPECT_EQ(empty.score, (std::vector<float> { 0, 0, 0 }));
}

} // namespace

void PrintTo(CtcDPAlgorithm::Match const& match, std::ostream* out)
{
    *out << "(" << match.score << ", [" << match.startFrame << ", " << match.endFrame << "))";
}

} // namespace velquor
