/*
 * Checks how a long recording is divided into ranges of samples and how the texts of its pieces
 * are put together again. Ranges are half-open and follow one another without gap or overlap from
 * 0 to the sample count. A window's length is the rate times the maximum in seconds, here 16,000 ×
 * 840 = 13,440,000 samples.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "files/AudioChunkPlan.hpp"

namespace lumora {

void PrintTo(SampleRange const& range, std::ostream* out) { *out << "[" << range.start << ", " << range.end << ")"; }

namespace {

struct PlanCase {
    char const* name;
    std::int64_t sampleCount;
    std::int64_t sampleRate;
    std::vector<SampleRange> silences;
    std::int64_t maximumSeconds;
    std::vector<SampleRange> expected;
    friend void PrintTo(PlanCase const& c, std::ostream* out) { *out << c.name; }
};

class ChunkPlan : public testing::TestWithParam<PlanCase> { };

TEST_P(ChunkPlan, CutsAtTheLatestSilenceOfEachWindow)
{
    auto const& c = GetParam();
    EXPECT_EQ(planAudioChunks(c.sampleCount, c.sampleRate, c.silences, c.maximumSeconds), c.expected);
}

// LaterSilenceWinsInAnyOrder has midpoints 12,000,010 and 9,000,005 in the first window; the later
// one is the cut, though it is listed first. A midpoint of 13,440,000 may end the first window.
// For the second window it is the start, and cutting there would give an empty range, so that
// window runs on to 26,880,000. A count, rate or maximum of zero or less gives no ranges.
INSTANTIATE_TEST_SUITE_P(Rows, ChunkPlan,
    testing::Values(PlanCase { "HundredSamples", 100, 16000, {}, 840, { { 0, 100 } } },
        PlanCase { "ExactlyOneWindow", 13'440'000, 16000, {}, 840, { { 0, 13'440'000 } } },
        PlanCase { "ThirtyMillionInThree", 30'000'000, 16000, {}, 840,
            { { 0, 13'440'000 }, { 13'440'000, 26'880'000 }, { 26'880'000, 30'000'000 } } },
        PlanCase { "LaterSilenceWinsInAnyOrder", 20'000'000, 16000,
            { { 12'000'000, 12'000'020 }, { 9'000'000, 9'000'010 } }, 840,
            { { 0, 12'000'010 }, { 12'000'010, 20'000'000 } } },
        PlanCase { "MidpointAtTheStartIgnored", 30'000'000, 16000, { { 13'439'990, 13'440'010 } }, 840,
            { { 0, 13'440'000 }, { 13'440'000, 26'880'000 }, { 26'880'000, 30'000'000 } } },
        PlanCase { "MidpointAtTheWindowEndUsed", 20'000'000, 16000, { { 13'439'990, 13'440'010 } }, 840,
            { { 0, 13'440'000 }, { 13'440'000, 20'000'000 } } },
        PlanCase { "ZeroSamples", 0, 16000, {}, 840, {} }, PlanCase { "NegativeSamples", -5, 16000, {}, 840, {} },
        PlanCase { "ZeroRate", 100, 0, {}, 840, {} }, PlanCase { "NegativeRate", 100, -1, {}, 840, {} },
        PlanCase { "ZeroMaximum", 100, 16000, {}, 0, {} }, PlanCase { "NegativeMaximum", 100, 16000, {}, -840, {} }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(ChunkTranscripts, AreTrimmedJoinedByOneSpaceWithoutTheEmptyOnes)
{
    // Pieces that are empty once trimmed are left out before joining, so they leave no double
    // space behind.
    EXPECT_EQ(joinChunkTranscripts({ "  bonjour \t", "", "\n", "monde" }), "bonjour monde");
    EXPECT_EQ(joinChunkTranscripts({}), "");
}

} // namespace
} // namespace lumora
