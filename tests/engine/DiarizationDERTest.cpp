/*
 * Tests the diarization error rate in three ways. One table gives reference and hypothesis turns
 * with the exact score expected, a second gives arguments that have to be refused with an exact
 * message, and a randomised test compares the speaker pairing with an exhaustive search. The
 * tables drive parameterised tests, so a new case is a new row and needs no new code.
 */
#include "engine/diarization/DiarizationDER.hpp"
#include "engine/diarization/DiarizerError.hpp"
#include "engine/diarization/detail/OverlapAssignment.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <numeric>
#include <random>
#include <set>

namespace velquor {
namespace {

using Segments = std::vector<DERSpeakerSegment>;
using Mapping = std::map<std::string, std::string>;

// The numbers in `expected` stand in the order der, confusion, falseAlarm, miss, totalRefSpeech,
// then the mapping. All but der are in seconds, so { 0.4, 4, 0, 0, 10 } is 4 s of confusion in 10
// s of speech.
struct DERCase {
    std::string name;
    Segments ref;
    Segments hyp;
    double frameStep;
    double collar;
    DERResult expected;
};

class DiarizationErrorRate : public testing::TestWithParam<DERCase> { };

TEST_P(DiarizationErrorRate, ScoresTheHypothesisFrameByFrame)
{
    auto const& row = GetParam();
    auto const result = DiarizationDER::compute(row.ref, row.hyp, row.frameStep, row.collar);
    EXPECT_NEAR(result.der, row.expected.der, 1e-9);
    EXPECT_NEAR(result.confusion, row.expected.confusion, 1e-9);
    EXPECT_NEAR(result.falseAlarm, row.expected.falseAlarm, 1e-9);
    EXPECT_NEAR(result.miss, row.expected.miss, 1e-9);
    EXPECT_NEAR(result.totalRefSpeech, row.expected.totalRefSpeech, 1e-9);
    // The mapping goes from hypothesis label to reference label, and a hypothesis speaker left
    // without a partner has no entry.
    EXPECT_EQ(result.mapping, row.expected.mapping);
}

// In OneSpeakerSplitInTwo, X shares 6 s with A and Y 4 s; A pairs with X alone, so Y's 4 s are
// confusion and the rate is 4 / 10. In the overlap row, speech counts once per speaker, 10 + 5 =
// 15 s, and the one hypothesis voice misses 5 of them. A collar is a total width: 0.5 around the
// turn from 1 to 2 leaves 1.25 to 1.75. With no reference speech the rate is 0, whatever the false
// alarm. In the halfway row both turns cover just frame 2, which makes 0.1 s.
INSTANTIATE_TEST_SUITE_P(Rows, DiarizationErrorRate,
    testing::Values(DERCase { "BothEmpty", {}, {}, 0.01, 0, { 0, 0, 0, 0, 0, {} } },
        DERCase { "NoHypothesis", { { "A", 0, 10 } }, {}, 0.01, 0, { 1, 0, 0, 10, 10, {} } },
        DERCase { "NoReference", {}, { { "X", 0, 2 } }, 0.01, 0, { 0, 0, 2, 0, 0, {} } },
        DERCase { "PerfectWithOtherLabels", { { "A", 0, 10 }, { "B", 10, 20 } }, { { "X", 0, 10 }, { "Y", 10, 20 } },
            0.01, 0, { 0, 0, 0, 0, 20, { { "X", "A" }, { "Y", "B" } } } },
        DERCase { "PerfectSwapped", { { "A", 0, 10 }, { "B", 10, 20 } }, { { "X", 10, 20 }, { "Y", 0, 10 } }, 0.01, 0,
            { 0, 0, 0, 0, 20, { { "X", "B" }, { "Y", "A" } } } },
        DERCase { "OneSpeakerSplitInTwo", { { "A", 0, 10 } }, { { "X", 0, 6 }, { "Y", 6, 10 } }, 0.01, 0,
            { 0.4, 4, 0, 0, 10, { { "X", "A" } } } },
        DERCase { "OverlapMissesOneSpeaker", { { "A", 0, 10 }, { "B", 5, 10 } }, { { "X", 0, 10 } }, 0.01, 0,
            { 1.0 / 3, 0, 0, 5, 15, { { "X", "A" } } } },
        DERCase { "CollarLeavesTheMiddle", { { "A", 1, 2 } }, {}, 0.01, 0.5, { 1, 0, 0, 0.5, 0.5, {} } },
        // The collar takes 0.25 s at each end of A; B's empty turn would take 0.5 s more around 3 s.
        DERCase { "EmptySegmentRegistersOnly", { { "A", 0, 10 }, { "B", 3, 3 } }, { { "X", 0, 10 } }, 0.01, 0.5,
            { 0, 0, 0, 0, 9.5, { { "X", "A" } } } },
        DERCase { "HalfwayGoesToTheLowerFrame", { { "A", 0.25, 0.35 } }, { { "X", 0.2, 0.3 } }, 0.1, 0,
            { 0, 0, 0, 0, 0.1, { { "X", "A" } } } }),
    [](auto const& info) { return info.param.name; });

struct ContractCase {
    std::string name;
    Segments ref;
    Segments hyp;
    double frameStep;
    double collar;
    std::string message;
};

class DiarizationErrorRateContract : public testing::TestWithParam<ContractCase> { };

TEST_P(DiarizationErrorRateContract, RefusesArgumentsOutsideItNamingThem)
{
    auto const& row = GetParam();
    try {
        // The result is dropped because only the exception matters. FAIL is reached when nothing
        // was thrown, and an exception of another type passes this catch and fails the test
        // through GoogleTest.
        DiarizationDER::compute(row.ref, row.hyp, row.frameStep, row.collar);
        FAIL() << "no error";
    } catch (DiarizerError const& error) {
        EXPECT_EQ(error.kind(), DiarizerError::Kind::processingFailed);
        EXPECT_EQ(error.message(), row.message);
    }
}

double const nanSeconds = std::numeric_limits<double>::quiet_NaN();
double const infiniteSeconds = std::numeric_limits<double>::infinity();
// A valid turn, so that the bad argument of a row is the only thing there is to refuse.
Segments const oneTurn { { "A", 0, 1 } };

// NaN has rows of its own because each ordered comparison with it is false, so a plain "step <= 0"
// test would let it through. NaNStart puts the bad time in the second segment to show that the
// message carries the index. In TooManyFrames, 3e7 s at 0.01 s a frame is 3e9 frames, above the
// limit of 2147483648.
INSTANTIATE_TEST_SUITE_P(Rows, DiarizationErrorRateContract,
    testing::Values(ContractCase { "ZeroStep", oneTurn, {}, 0, 0, "frameStep must be finite and greater than 0: 0.0" },
        ContractCase { "NegativeStep", oneTurn, {}, -0.01, 0, "frameStep must be finite and greater than 0: -0.01" },
        ContractCase { "NaNStep", oneTurn, {}, nanSeconds, 0, "frameStep must be finite and greater than 0: nan" },
        ContractCase { "NegativeCollar", oneTurn, {}, 0.01, -0.5, "collar must be finite and 0 or more: -0.5" },
        ContractCase {
            "InfiniteCollar", oneTurn, {}, 0.01, infiniteSeconds, "collar must be finite and 0 or more: inf" },
        ContractCase {
            "NaNStart", { { "A", 0, 1 }, { "B", nanSeconds, 1 } }, {}, 0.01, 0, "ref[1].start is not finite: nan" },
        ContractCase {
            "InfiniteEnd", oneTurn, { { "X", 0, infiniteSeconds } }, 0.01, 0, "hyp[0].end is not finite: inf" },
        ContractCase { "TooManyFrames", { { "A", 0, 3e7 } }, {}, 0.01, 0,
            "the timeline to 3e+07 s at frameStep 0.01 exceeds 2147483648 frames" }),
    [](auto const& info) { return info.param.name; });

// The largest summed overlap of any one-to-one pairing, by trying every permutation of the padded square.
std::int64_t bruteForceBest(std::vector<std::int64_t> const& overlap, std::size_t rows, std::size_t columns)
{
    // Padding to a square lets rows or columns stay unpaired. With 3 rows and 2 columns, the row
    // that draws column 2 adds nothing to the total.
    std::size_t const n = std::max(rows, columns);
    std::vector<std::size_t> permutation(n);
    // The search has to begin in ascending order, since next_permutation returns false on wrapping
    // round to it. With at most 6 rows or columns that is 720 orders.
    std::iota(permutation.begin(), permutation.end(), 0);
    std::int64_t best = 0;
    do {
        std::int64_t total = 0;
        for (std::size_t row = 0; row < rows; ++row) {
            if (permutation[row] < columns) {
                total += overlap[row * columns + permutation[row]];
            }
        }
        best = std::max(best, total);
    } while (std::next_permutation(permutation.begin(), permutation.end()));
    return best;
}

TEST(DiarizationErrorRate, PairingMatchesBruteForceOnRandomTables)
{
    // A fixed seed with plain remainders gives the same tables on every platform, which the
    // standard's distributions would not promise.
    std::mt19937 random(20261219);
    for (int trial = 0; trial < 400; ++trial) {
        std::size_t const rows = 1 + random() % 6;
        std::size_t const columns = 1 + random() % 6;
        std::vector<std::int64_t> overlap(rows * columns);
        std::int64_t const range = trial % 2 == 0 ? 4 : 1000; // small ranges make many ties and zeros
        for (auto& cell : overlap) {
            cell = static_cast<std::int64_t>(random() % static_cast<unsigned>(range));
        }
        auto const assigned = detail::maximumOverlapAssignment(overlap, rows, columns);
        ASSERT_EQ(assigned.size(), rows);
        std::int64_t total = 0;
        std::set<std::size_t> taken;
        for (std::size_t row = 0; row < rows; ++row) {
            if (assigned[row]) {
                ASSERT_LT(*assigned[row], columns);
                // A row that overlaps no column has to stay unassigned; a pairing worth 0 counts
                // as an error.
                ASSERT_GT(overlap[row * columns + *assigned[row]], 0);
                ASSERT_TRUE(taken.insert(*assigned[row]).second) << "column given twice in trial " << trial;
                total += overlap[row * columns + *assigned[row]];
            }
        }
        // Only the sums are compared, because with ties several different pairings can be equally
        // good.
        ASSERT_EQ(total, bruteForceBest(overlap, rows, columns))
            << "trial " << trial << ", " << rows << " by " << columns;
    }
}

} // namespace
} // namespace velquor
