/*
 * Checks the dynamic-programming search that finds a keyword's token ids in rows of per-frame
 * log-probabilities. Named cases raise chosen tokens in otherwise quiet rows and compare the
 * matches, each a score with a half-open frame span. A score is the sum along the path divided by
 * the number of non-wildcard tokens. The search keeps no full tables, so a second reading through
 * fillTables serves as the reference for random rows. In those tables row r stands for r frames
 * consumed and column n for n keyword ids.
 */
#include "engine/vocabulary/CtcDPAlgorithm.hpp"

#include "engine/CtcRowsFixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <random>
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
    // A quiet frame costs 50, so carrying an older match past a frame loses to starting afresh
    // there, and each row keeps its own value.
    auto rows = quietRows(scores.size());
    for (std::size_t f = 0; f < scores.size(); ++f) {
        hear(rows, f, 5, scores[f]);
    }
    return rows;
}

TEST(CtcDPAlgorithm, TheExpandedSequenceInterleavesBlanks)
{
    using Kind = CtcDPAlgorithm::ExpandedSymbolKind;
    // n ids expand to 2n + 1 symbols, with a blank before, between and after them: two ids give
    // five. Id -1 stands for the wildcard.
    std::vector<CtcDPAlgorithm::ExpandedSymbol> const expected { { Kind::blank, 0 }, { Kind::token, 7 },
        { Kind::blank, 0 }, { Kind::wildcard, 0 }, { Kind::blank, 0 } };
    EXPECT_EQ(CtcDPAlgorithm::expandedSymbols(Ids { 7, -1 }), expected);
    EXPECT_EQ(CtcDPAlgorithm::nonWildcardTokenCount(Ids { 7, -1, 9 }), 2u);
}

TEST(CtcDPAlgorithm, ARepeatedTokenNeedsABlankFrameBetweenItsRuns)
{
    // With 5 heard throughout, the blank that must part the two tokens is quiet. The best path
    // scores (-0.25 - 50 - 0.25) / 2 = -25.25, far below the threshold of -1.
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
    // From frame 1 the path takes three frames of -0.25, so -0.75 / 2 = -0.375; from frame 0 it
    // would take four and score -0.5.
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

    // Two frames cannot hold three ids. Were the wildcard allowed to take no frame, this would
    // score -0.25 and easily pass the loose threshold.
    auto adjacent = quietRows(2);
    hear(adjacent, 0, 7);
    hear(adjacent, 1, 9);
    EXPECT_TRUE(CtcDPAlgorithm::findMatches(adjacent, Ids { 7, -1, 9 }, rowsBlankId, -50.0f).empty());
}

TEST(CtcDPAlgorithm, WildcardsAloneAndAtEitherEnd)
{
    // Between two wildcards the blank cannot be skipped: free only when the blank lies outside the rows.
    auto const rows = quietRows(4);
    // The blank between the wildcards lies inside the rows and costs 50 here; id 40 lies past them
    // and costs nothing.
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
    // Rows 3 to 6 all score -0.25, and only the last of equal rows counts as a peak, so the
    // wildcard stretches to the end.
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

    // Token 5 is heard in frame 1 and scores -0.25 at row 2. Frame 2 is quiet, so staying in the
    // match adds -50, unless the blank lies past the row and is free.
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

// A row is a peak when it is at least the row before and strictly above the row after. For -20,
// -12, -12, -30 the second row fails against its equal successor and the third passes, which gives
// the span 2 to 3. The NaN frame yields no match of its own and does not keep its neighbours from
// being peaks.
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
    // Both tokens get the same value, so the mean over the two counted tokens is that value again:
    // (-8 + 0 - 8) / 2 = -8. Rows are passed by value, which lets calls nest.
    hear(rows, seven, 7, value);
    hear(rows, nine, 9, value);
    return rows;
}

TEST(CtcDPAlgorithm, OverlappingAndTouchingSpansMergeIntoTheHigherScoresStart)
{
    // The spans are 10 to 20 at -8 and 18 to 25 at -6. They overlap, so one match remains with the
    // better score, its start 18 and the later end 25. Pairing the 7 at frame 10 with the 9 at
    // frame 24 gives only -7 and loses.
    auto overlapping = sevenThenNine(sevenThenNine(quietRows(30), 10, 19, -8), 18, 24, -6);
    EXPECT_EQ(CtcDPAlgorithm::findMatches(overlapping, Ids { 7, -1, 9 }, rowsBlankId, -15),
        (std::vector<Match> { { -6, 18, 25 } }));

    // Here the first span ends at 20 and the second starts there. Ends are exclusive, yet touching
    // is enough to merge.
    auto touching = sevenThenNine(sevenThenNine(quietRows(30), 10, 19, -8), 20, 24, -6);
    EXPECT_EQ(CtcDPAlgorithm::findMatches(touching, Ids { 7, -1, 9 }, rowsBlankId, -15),
        (std::vector<Match> { { -6, 20, 25 } }));
}

// Peak picking and merging read straight off the full tables, for comparison with the search that keeps none.
std::vector<Match> matchesFromTables(Rows const& rows, Ids const& keyword, float threshold)
{
    auto const tables = CtcDPAlgorithm::fillTables(rows, keyword, rowsBlankId);
    auto const n = keyword.size();
    // A keyword of wildcards alone counts no tokens; the floor of 1 avoids a division by zero.
    auto const divisor = std::max<float>(1.0f, static_cast<float>(CtcDPAlgorithm::nonWildcardTokenCount(keyword)));
    auto const at = [&](std::size_t r) { return tables.scoreAt(r, n) / divisor; };
    std::vector<Match> peaks;
    // Fewer than n rows cannot hold n ids, so the scan starts at row n. A neighbour outside the
    // scan counts as unreachable, which lets the first and the last row be peaks.
    for (std::size_t r = n; r <= rows.size(); ++r) {
        float const prev = r > n ? at(r - 1) : CtcDPAlgorithm::unreachable;
        float const next = r < rows.size() ? at(r + 1) : CtcDPAlgorithm::unreachable;
        if (at(r) >= prev && at(r) > next && at(r) >= threshold) {
            peaks.push_back({ at(r), tables.startAt(r, n), tables.endAt(r, n) });
        }
    }
    // The merge below looks only at the last merged match, which is enough once the spans are
    // ordered by start.
    std::stable_sort(
        peaks.begin(), peaks.end(), [](auto const& a, auto const& b) { return a.startFrame < b.startFrame; });
    std::vector<Match> merged;
    for (auto const& match : peaks) {
        if (!merged.empty() && merged.back().endFrame >= match.startFrame) {
            // The start has to be chosen before the score is raised on the next line, since it
            // compares with the old score. On a tie the earlier start stays.
            merged.back().startFrame = match.score > merged.back().score ? match.startFrame : merged.back().startFrame;
            merged.back().score = std::max(merged.back().score, match.score);
            merged.back().endFrame = std::max(merged.back().endFrame, match.endFrame);
        } else {
            merged.push_back(match);
        }
    }
    return merged;
}

TEST(CtcDPAlgorithm, TheSearchWithoutTablesFindsWhatTheTablesShow)
{
    // The seed is fixed, but the standard leaves the output of the distributions to the library,
    // so the rows can differ between platforms.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> logProbability(-12.0f, 0.0f);
    // -1 brings in wildcards, and the largest id, 10, stays inside the rows of 12, so no token is
    // out of reach.
    std::uniform_int_distribution<std::int64_t> token(-1, 10);
    int compared = 0;
    for (int trial = 0; trial < 200; ++trial) {
        Rows rows(40, std::vector<float>(12));
        for (auto& row : rows) {
            for (auto& value : row) {
                value = logProbability(random);
            }
        }
        Ids keyword(1 + static_cast<std::size_t>(trial % 4));
        for (auto& id : keyword) {
            id = token(random);
        }
        auto const expected = matchesFromTables(rows, keyword, -6.0f);
        if (expected.empty()) {
            continue; // the best-row fallback is covered by the named cases
        }
        ++compared;
        EXPECT_EQ(CtcDPAlgorithm::findMatches(rows, keyword, rowsBlankId, -6.0f), expected) << "trial " << trial;
    }
    // Skipped trials check nothing, so this keeps the test from passing with little compared.
    EXPECT_GT(compared, 100) << "most trials have matches to compare";
}

TEST(CtcDPAlgorithm, EmptyInputsAndTablesPastTheLimitFindNothing)
{
    EXPECT_TRUE(CtcDPAlgorithm::findMatches({}, Ids { 5 }, rowsBlankId, -100).empty());
    EXPECT_TRUE(CtcDPAlgorithm::findMatches(quietRows(3), Ids {}, rowsBlankId, -100).empty());
    EXPECT_TRUE(CtcDPAlgorithm::findMatches(quietRows(2), Ids { 1, 2, 3 }, rowsBlankId, -1000).empty());
    EXPECT_GT(CtcDPAlgorithm::tableBytes(100'000'000, 1000), CtcDPAlgorithm::maximumTableBytes);
    // The size saturates at the largest value; a wrapped product could come out small and slip
    // under the limit.
    EXPECT_EQ(CtcDPAlgorithm::tableBytes(std::numeric_limits<std::size_t>::max(), 2),
        std::numeric_limits<std::size_t>::max());
    // Tables have one more row than frames and one more column than ids, so two frames and no ids
    // give three rows of the zero-cost start column.
    auto const empty = CtcDPAlgorithm::fillTables(quietRows(2), Ids {}, rowsBlankId);
    EXPECT_EQ(empty.columns, 1u);
    EXPECT_EQ(empty.score, (std::vector<float> { 0, 0, 0 }));
}

} // namespace

// gtest finds PrintTo by argument-dependent lookup, which does not reach into an unnamed
// namespace, so this stands outside it. The brackets show that the end frame is exclusive.
void PrintTo(CtcDPAlgorithm::Match const& match, std::ostream* out)
{
    *out << "(" << match.score << ", [" << match.startFrame << ", " << match.endFrame << "))";
}

} // namespace velquor
