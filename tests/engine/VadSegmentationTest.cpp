/*
 * Checks, without running a model, how speech probabilities become padded sample ranges, which
 * configurations are refused, and how seconds convert to samples. Small helpers build the
 * probability lists, and each parameterised suite pairs a row struct with one test body. The body
 * hands its row to VadManager, VadSegmentationConfig or VadSegment and compares either the result
 * or the name found in the exception text. Positions lie on a grid of 4096-sample windows at 16
 * kHz, so an expected end is a multiple of 4096 moved by the pad, unless the total clamps it or
 * two segments share a narrow gap.
 */
#include "engine/asr/vad/VadManager.hpp"
#include "runtime/SyncWait.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace velquor {
namespace {

constexpr float speech = 0.9F;
constexpr float quiet = 0.1F;
constexpr double unlimited = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

using Fields = VadSegmentationConfig::Fields;
using Pairs = std::vector<std::pair<std::int64_t, std::int64_t>>;

// `count` windows of quiet with the given windows at their own probabilities.
std::vector<float> windows(std::size_t count, std::map<std::size_t, float> const& set, float rest = quiet)
{
    std::vector<float> probabilities(count, rest);
    for (auto const& [index, probability] : set) {
        // at() throws for an index past `count`, so a mistyped window in a row stops the run
        // instead of writing outside the list.
        probabilities.at(index) = probability;
    }
    return probabilities;
}

// Windows first..last (inclusive) at `value`.
std::map<std::size_t, float> run(std::size_t first, std::size_t last, float value = speech)
{
    std::map<std::size_t, float> set;
    // Both ends count: run(2, 5) sets windows 2, 3, 4 and 5, which cover samples 8192 to 24576.
    // run(0, 0) is a single window.
    for (auto i = first; i <= last; ++i) {
        set[i] = value;
    }
    return set;
}

std::map<std::size_t, float> merged(std::map<std::size_t, float> a, std::map<std::size_t, float> const& b)
{
    // insert keeps a key that is already there, so if both maps hold the same window, the value
    // from `a` wins.
    a.insert(b.begin(), b.end());
    return a;
}

struct SegmentationCase {
    // Becomes the suffix of the gtest case name, so it must be unique within its suite and hold
    // only letters, digits or underscores.
    char const* name;
    // One value for each 4096-sample window, in stream order.
    std::vector<float> probabilities;
    // Set apart from the window count, because the last window may be partly filled: ten windows
    // span 40960 samples, yet a total of 40000 must cut the final end to 40000.
    std::int64_t totalSamples;
    // Fields that a row doesn't name keep their defaults, so `{}` tests the default configuration.
    Fields fields;
    Pairs expected; // sample pairs at 16 kHz
};

// The rows register under Rows/Segmentation. The plain TEST named Segmentation further down
// therefore forms its own suite and does not clash with this fixture class.
class Segmentation : public testing::TestWithParam<SegmentationCase> { };

TEST_P(Segmentation, ProbabilitiesBecomeWidenedSegments)
{
    auto const& row = GetParam();
    // These rows supply finished probabilities, so the manager gets by with a null model.
    VadManager manager(VadConfig::defaults(), nullptr);
    std::vector<VadResult> results;
    for (auto const p : row.probabilities) {
        // Every window carries the same flag, zero and initial state. Only the probability
        // differs, so the segments must be derived from it and not from the flag.
        results.push_back({ p, false, 0, VadState::initial() });
    }
    auto const segments
        = lumora::syncWait(manager.segmentSpeech(results, row.totalSamples, VadSegmentationConfig(row.fields)));
    Pairs actual;
    for (auto const& segment : segments) {
        actual.emplace_back(segment.startSample(16000), segment.endSample(16000));
        // Sample counts convert back exactly: every position is a whole sample.
        EXPECT_EQ(segment.startTime * 16000, static_cast<double>(actual.back().first));
        EXPECT_EQ(segment.endTime * 16000, static_cast<double>(actual.back().second));
    }
    // Compares the whole list, so a missing, extra or reordered segment fails as well as a wrong
    // position.
    EXPECT_EQ(actual, row.expected);
}

// Sixty speech windows (245760 samples) with no pause reach the 216704-sample limit at window 53.
std::vector<float> const sixty = windows(60, {}, speech);

// Trace of the split without a pause: window 53 starts at 217088, the first start past the limit
// of 216704, so the first segment ends there. Speech begins anew at window 54, sample 221184. The
// pad of 1600 then gives 218688 and 219584. In the row with a minimum speech of 0.3 s, one window
// of 4096 samples falls short of 4800 and yields nothing.
INSTANTIATE_TEST_SUITE_P(Rows, Segmentation,
    testing::Values(
        SegmentationCase { "TenSpeechWindowsAreOneSegment", windows(10, {}, speech), 40960, {}, { { 0, 40960 } } },
        // Ends at the start of window 6, confirmed at window 9; the pad moves both ends by 1600.
        SegmentationCase { "SpeechInWindowsTwoToFive", windows(16, run(2, 5)), 16 * 4096, {}, { { 6592, 26176 } } },
        SegmentationCase { "SixtyWindowsSplitWithoutAPause", sixty, 245760, {}, { { 0, 218688 }, { 219584, 245760 } } },
        // Only the first pause is quiet enough (0.2 <= 0.3): the cut is at 81920, speech resumes at 86016.
        SegmentationCase { "SixtyWindowsSplitAtTheQuietPause", windows(60, { { 20, 0.2F }, { 40, 0.5F } }, speech),
            245760, {}, { { 0, 83520 }, { 84416, 245760 } } },
        // No pause qualifies: the longest (windows 40 and 41) is used, and it is also the latest.
        SegmentationCase { "NoQualifyingPauseTakesTheLongest",
            windows(60, { { 20, 0.5F }, { 40, 0.5F }, { 41, 0.5F } }, speech), 245760, {},
            { { 0, 165440 }, { 170432, 245760 } } },
        SegmentationCase { "NoQualifyingPauseTakesTheLatest",
            windows(60, { { 20, 0.5F }, { 40, 0.5F }, { 41, 0.5F } }, speech), 245760,
            { .useMaxPossibleSilenceAtMaxSpeech = false }, { { 0, 165440 }, { 170432, 245760 } } },
        // With the latest pause shorter than an earlier one, the two choices differ.
        SegmentationCase { "TheLatestPauseWhenAskedEvenIfShorter",
            windows(60, { { 20, 0.5F }, { 21, 0.5F }, { 40, 0.5F } }, speech), 245760,
            { .useMaxPossibleSilenceAtMaxSpeech = false }, { { 0, 165440 }, { 166336, 245760 } } },
        SegmentationCase { "OneWindowIsShorterThanTheMinimumSpeech", windows(8, run(0, 0)), 8 * 4096,
            { .minSpeechDuration = 0.3 }, {} },
        // The gap of 8192 is less than two pads (9600): each side moves by 4096 and the segments touch.
        SegmentationCase { "ANarrowGapIsSharedHalfAndHalf", windows(12, merged(run(0, 4), run(7, 11))), 49152,
            { .minSilenceDuration = 0.25, .speechPadding = 0.3 }, { { 0, 24576 }, { 24576, 49152 } } },
        // Windows 8 and 9 are quiet, too short a silence: the last segment still closes at the total.
        SegmentationCase {
            "SpeechToTheLastWindowClosesAtTheTotal", windows(10, run(2, 7)), 40000, {}, { { 6592, 40000 } } },
        SegmentationCase {
            "ATotalShorterThanTheGridClampsEveryEnd", windows(2, {}, speech), 5000, {}, { { 0, 5000 } } },
        // The run ends at 24576, clamped to 5000; widened and clamped it collapses onto 5000 and is dropped.
        SegmentationCase { "ASegmentPastTheTotalCollapsesAndIsDropped", windows(10, run(2, 5)), 5000, {}, {} },
        SegmentationCase { "NoResultsGiveNoSegments", {}, 40960, {}, {} },
        SegmentationCase { "ATotalOfZeroGivesNoSegments", windows(10, {}, speech), 0, {}, {} },
        SegmentationCase {
            "AnInfiniteMaximumNeverSplits", sixty, 245760, { .maxSpeechDuration = unlimited }, { { 0, 245760 } } },
        // A pause between the thresholds neither ends the speech nor becomes a split point.
        SegmentationCase { "APauseBetweenTheThresholdsKeepsTheSegment", windows(10, { { 4, 0.75F } }, speech), 40960,
            {}, { { 0, 40960 } } },
        SegmentationCase { "NaNNeverStartsSpeech", windows(10, {}, std::nanf("")), 40960, {}, {} }),
    [](auto const& info) { return std::string(info.param.name); });

struct ConfigCase {
    char const* name;
    // Edits a default set of fields in place, so a row states only what it varies.
    std::function<void(Fields&)> change;
    char const* field; // the field the error names; null when the configuration is accepted
};

class SegmentationConfigRange : public testing::TestWithParam<ConfigCase> { };

TEST_P(SegmentationConfigRange, RefusesValuesOutsideTheTableNamingTheField)
{
    auto const& row = GetParam();
    // Starting from accepted defaults means that a refusal can come only from what the row
    // changes.
    Fields fields;
    row.change(fields);
    // Accepted rows must return here, since the code below counts a missing exception as a
    // failure.
    if (!row.field) {
        EXPECT_NO_THROW(VadSegmentationConfig { fields });
        return;
    }
    try {
        // Constructing the object is the whole check. An exception of another type is not caught
        // below and fails the test too.
        VadSegmentationConfig const refused(fields);
        ADD_FAILURE() << "accepted";
    } catch (std::invalid_argument const& error) {
        // The trailing space ends the name. Without it, a search for negativeThreshold would also
        // match an error about negativeThresholdOffset.
        EXPECT_NE(
            std::string(error.what()).find(std::string("VadSegmentationConfig.") + row.field + " "), std::string::npos)
            << error.what();
    }
}

// The rows mark out the limits: zero is a valid duration except for the maximum, infinity is valid
// for the maximum but not for the minimum silence, and NaN is refused wherever it is tried.
INSTANTIATE_TEST_SUITE_P(Rows, SegmentationConfigRange,
    testing::Values(ConfigCase { "Defaults", [](Fields&) {}, nullptr },
        ConfigCase { "ZeroDurations",
            [](Fields& f) {
                f.minSpeechDuration = f.minSilenceDuration = f.speechPadding = f.minSilenceAtMaxSpeech = 0;
            },
            nullptr },
        ConfigCase { "InfiniteMaximum", [](Fields& f) { f.maxSpeechDuration = unlimited; }, nullptr },
        ConfigCase { "ThresholdsAtTheirEnds",
            [](Fields& f) {
                // The ends of the range belong to it: 1 and 0 pass here, while 1.01 and -0.01 are
                // refused below.
                f.silenceThresholdForSplit = 1;
                f.negativeThreshold = 0;
            },
            nullptr },
        ConfigCase { "NegativeMinimumSpeech", [](Fields& f) { f.minSpeechDuration = -0.1; }, "minSpeechDuration" },
        ConfigCase { "NaNMinimumSilence", [](Fields& f) { f.minSilenceDuration = nan; }, "minSilenceDuration" },
        ConfigCase {
            "InfiniteMinimumSilence", [](Fields& f) { f.minSilenceDuration = unlimited; }, "minSilenceDuration" },
        ConfigCase { "ZeroMaximum", [](Fields& f) { f.maxSpeechDuration = 0; }, "maxSpeechDuration" },
        ConfigCase { "MinusInfiniteMaximum", [](Fields& f) { f.maxSpeechDuration = -unlimited; }, "maxSpeechDuration" },
        ConfigCase { "NaNMaximum", [](Fields& f) { f.maxSpeechDuration = nan; }, "maxSpeechDuration" },
        // 6e14 s is 9.6e18 samples, past 2^63.
        ConfigCase { "MaximumBeyondSixtyFourBits", [](Fields& f) { f.maxSpeechDuration = 6e14; }, "maxSpeechDuration" },
        ConfigCase { "PaddingBeyondSixtyFourBits", [](Fields& f) { f.speechPadding = 6e14; }, "speechPadding" },
        ConfigCase { "SplitThresholdAboveOne", [](Fields& f) { f.silenceThresholdForSplit = 1.01F; },
            "silenceThresholdForSplit" },
        ConfigCase {
            "NegativeThresholdBelowZero", [](Fields& f) { f.negativeThreshold = -0.01F; }, "negativeThreshold" },
        ConfigCase {
            "NaNNegativeThreshold", [](Fields& f) { f.negativeThreshold = std::nanf(""); }, "negativeThreshold" },
        ConfigCase {
            "NegativeOffset", [](Fields& f) { f.negativeThresholdOffset = -0.15F; }, "negativeThresholdOffset" },
        ConfigCase {
            "NegativeMinimumPause", [](Fields& f) { f.minSilenceAtMaxSpeech = -1; }, "minSilenceAtMaxSpeech" }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(SegmentationConfig, DefaultsGiveTheSampleCountsOfTheTable)
{
    auto const config = VadSegmentationConfig::defaults();
    EXPECT_EQ(config.minSpeechSamples(), 2400);
    EXPECT_EQ(config.minSilenceSamples(), 12000);
    EXPECT_EQ(config.padSamples(), 1600);
    EXPECT_EQ(config.minSilenceAtMaxSpeechSamples(), 1568);
    // The limit leaves room for one window and a pad on both sides: 216704 + 4096 + 2 x 1600 =
    // 224000 samples, which is 14 s.
    EXPECT_EQ(config.maxSpeechSamples(), 216704);
    // An infinite maximum gives no value at all, which must stay distinct from 0, the result when
    // the maximum leaves no room for speech.
    EXPECT_EQ(VadSegmentationConfig({ .maxSpeechDuration = unlimited }).maxSpeechSamples(), std::nullopt);
    // Less than one window and two pads is no speech at all before a split.
    EXPECT_EQ(VadSegmentationConfig({ .maxSpeechDuration = 0.1 }).maxSpeechSamples(), 0);
    // A pad near 2^62 samples: twice it would overflow.
    EXPECT_EQ(VadSegmentationConfig({ .maxSpeechDuration = 5e14, .speechPadding = 2.9e14 }).maxSpeechSamples(), 0);
}

// Without a negativeThreshold the base is the start threshold and silence is derived from it. With
// one, the derivation runs the other way and the base plays no part.
struct ThresholdCase {
    char const* name;
    float base;
    std::optional<float> negativeThreshold;
    float start;
    float silence;
};

class SegmentationThresholds : public testing::TestWithParam<ThresholdCase> { };

TEST_P(SegmentationThresholds, StartAndSilenceThresholds)
{
    auto const& row = GetParam();
    VadSegmentationConfig const config({ .negativeThreshold = row.negativeThreshold });
    // Compared with a tolerance of a few float steps, because adding or subtracting the offset in
    // float rounds.
    EXPECT_FLOAT_EQ(config.startThreshold(row.base), row.start);
    EXPECT_FLOAT_EQ(config.effectiveNegativeThreshold(row.base), row.silence);
}

// The offset is 0.15. A base of 0.85 gives silence at 0.7, and a base of 0.1 would give -0.05 but
// is floored at 0.01. An explicit 0.4 gives a start of 0.55, and 0.95 would give 1.1 but is capped
// at 1.
INSTANTIATE_TEST_SUITE_P(Rows, SegmentationThresholds,
    testing::Values(ThresholdCase { "DefaultBase", 0.85F, std::nullopt, 0.85F, 0.7F },
        ThresholdCase { "LowBaseIsFloored", 0.1F, std::nullopt, 0.1F, 0.01F },
        ThresholdCase { "ExplicitSilence", 0.85F, 0.4F, 0.55F, 0.4F },
        ThresholdCase { "ExplicitSilenceIgnoresTheBase", 0.2F, 0.5F, 0.65F, 0.5F },
        ThresholdCase { "StartIsCappedAtOne", 0.85F, 0.95F, 1.0F, 0.95F }),
    [](auto const& info) { return std::string(info.param.name); });

struct SegmentSampleCase {
    char const* name;
    double start;
    double end;
    int rate;
    std::int64_t count; // -1: the conversion throws, naming `field`
    // The name expected after "VadSegment." in the error: the end that can't be converted, or
    // sampleCount when both ends fit but their difference doesn't. Null for rows that convert.
    char const* field;
};

class SegmentSamples : public testing::TestWithParam<SegmentSampleCase> { };

TEST_P(SegmentSamples, ConvertsToTruncatedSampleCounts)
{
    auto const& row = GetParam();
    // Built outside the try block, so even NaN or infinite times must be accepted here and refused
    // only on conversion.
    VadSegment const segment { row.start, row.end };
    if (row.count >= 0) {
        EXPECT_EQ(segment.sampleCount(row.rate), row.count);
        return;
    }
    try {
        (void)segment.sampleCount(row.rate);
        ADD_FAILURE() << "converted";
    } catch (std::invalid_argument const& error) {
        EXPECT_NE(std::string(error.what()).find(std::string("VadSegment.") + row.field), std::string::npos)
            << error.what();
    }
}

// Each end is converted before subtracting: 0.00009 s is 1.44 samples and 0.00019 s is 3.04, so
// the count is 3 - 1 = 2, whereas truncating the difference of 1.6 would give 1. Times of -5e14
// and 5e14 s are 8e18 samples either way and fit in 64 bits, but their difference of 1.6e19 does
// not.
INSTANTIATE_TEST_SUITE_P(Rows, SegmentSamples,
    testing::Values(SegmentSampleCase { "ThreeQuartersOfASecond", 0.5, 1.25, 16000, 12000, nullptr },
        SegmentSampleCase { "TruncatedNotRounded", 0.00009, 0.00019, 16000, 2, nullptr },
        SegmentSampleCase { "NaNStart", nan, 1.0, 16000, -1, "startTime" },
        SegmentSampleCase { "InfiniteEnd", 0.0, unlimited, 16000, -1, "endTime" },
        SegmentSampleCase { "EndBeyondSixtyFourBits", 0.0, 6e14, 16000, -1, "endTime" },
        SegmentSampleCase { "DifferenceBeyondSixtyFourBits", -5e14, 5e14, 16000, -1, "sampleCount" }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(SegmentSamples, DurationIsTheDifference)
{
    VadSegment const segment { 0.5, 1.25 };
    EXPECT_DOUBLE_EQ(segment.duration(), 0.75);
    EXPECT_EQ(segment.startSample(16000), 8000);
    EXPECT_EQ(segment.endSample(16000), 20000);
}

TEST(Segmentation, EmptySamplesGiveNoSegmentsWithoutAModel)
{
    // With a null model, the calls below must return their empty result before they need one.
    VadManager manager(VadConfig::defaults(), nullptr);
    // The element type is spelled out because segmentSpeech also takes a list of VadResult, as in
    // the rows above.
    EXPECT_TRUE(lumora::syncWait(manager.segmentSpeech(std::vector<float> {})).empty());
    EXPECT_TRUE(lumora::syncWait(manager.segmentSpeechAudio({})).empty());
}

} // namespace
} // namespace velquor
