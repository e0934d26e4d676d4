/*
 * Feeds audio to VadManager window by window and checks the speech start and end events, and their
 * times in seconds. The shared probe model returns the sample value as the probability, so each
 * row scripts the probabilities directly and its events can be worked out by hand. Every call
 * returns a new stream state that must go into the next call, because it carries the sample
 * position, the pending silence and the model context. The first suite checks whole event lists,
 * the second the rounding of a single start time.
 */
#include "engine/VadTestModels.hpp"
#include "engine/asr/vad/VadManager.hpp"
#include "runtime/SyncWait.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace velquor {
namespace {

using StreamKind = VadStreamEvent::Kind;
using Fields = VadSegmentationConfig::Fields;

// One fed window: every sample at `value`, so the probe model gives it that probability.
struct Fed {
    float value;
    // A full window unless a row gives a smaller count, which tests that positions advance by
    // samples and not by windows.
    std::int64_t n = VadManager::chunkSize;
};

struct ExpectedEvent {
    // Index of the call that reports the event. An end is reported several windows after the
    // position it names, since the silence must first last long enough.
    std::size_t window;
    StreamKind kind;
    // Position in the whole stream with the pad applied, so a start may lie before the window that
    // triggered it.
    std::int64_t sampleIndex;
    // Lets the test compare whole event lists with EXPECT_EQ.
    friend bool operator==(ExpectedEvent const&, ExpectedEvent const&) = default;
};

struct StreamingCase {
    char const* name;
    std::vector<Fed> windows;
    std::vector<ExpectedEvent> events;
    Fields fields = {};
    // The base for both thresholds when `fields` sets no negativeThreshold. It comes last, so a
    // row that changes it must also write out `fields`, if only as `{}`.
    float defaultThreshold = 0.85F;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of
// ExpectedEvent. Without it, a failure would print raw bytes.
void PrintTo(ExpectedEvent const& event, std::ostream* out)
{
    *out << "{window " << event.window << (event.kind == StreamKind::speechStart ? ", start at " : ", end at ")
         << event.sampleIndex << "}";
}

class Streaming : public testing::TestWithParam<StreamingCase> { };

TEST_P(Streaming, EventsComeFromHysteresisAndTheMinimumSilence)
{
    auto const& row = GetParam();
    VadManager manager({ .defaultThreshold = row.defaultThreshold }, test::VadTestModels::shared().model("Probe"));
    VadSegmentationConfig const config(row.fields);
    auto state = VadManager::makeStreamState();
    EXPECT_EQ(state, VadStreamState::initial());
    std::vector<ExpectedEvent> events;
    std::int64_t fed = 0;
    for (std::size_t i = 0; i < row.windows.size(); ++i) {
        auto const& window = row.windows[i];
        auto const result = lumora::syncWait(manager.processStreamingChunk(
            std::vector<float>(static_cast<std::size_t>(window.n), window.value), state, config));
        // NaN never equals itself, so it needs its own check.
        if (std::isnan(window.value)) {
            EXPECT_TRUE(std::isnan(result.probability));
        } else {
            EXPECT_EQ(result.probability, window.value);
        }
        if (result.event) {
            // Seconds were not asked for in this call, so the event must carry only a sample
            // index.
            EXPECT_FALSE(result.event->time);
            EXPECT_EQ(result.event->isStart(), result.event->kind == StreamKind::speechStart);
            EXPECT_EQ(result.event->isEnd(), result.event->kind == StreamKind::speechEnd);
            events.push_back({ i, result.event->kind, result.event->sampleIndex });
        }
        // Counts the samples really fed: a window of 1000 moves the position by 1000, not by 4096.
        fed += window.n;
        EXPECT_EQ(result.state.processedSamples, fed);
        // The model saw the previous window's last 64 samples as its context.
        if (!std::isnan(window.value)) {
            // Holds for the short windows too, so their context must not contain zeros from
            // filling up the window. NaN is left out because two NaN vectors never compare equal.
            EXPECT_EQ(result.state.modelState.context, std::vector<float>(64, window.value));
        }
        // Without this hand-over each window would be judged as the first of a stream, and no
        // silence could add up.
        state = result.state;
    }
    // The full list is compared, so an event in a window that should stay silent fails the row.
    EXPECT_EQ(events, row.events);
}

Fed const speaking { 0.9F };
Fed const silent { 0.1F };
Fed const hesitant { 0.75F }; // between the default thresholds, 0.7 and 0.85

// A start is the window's first sample less 1600, but not below 0: the third window gives 8192 -
// 1600 = 6592. When speech cancels a silence, the measure begins again: the next quiet window
// starts at 12288, so the end is 12288 + 1600 = 13888, reported at window 6. A probability equal
// to the start threshold counts as speech, which the rows at 1.0 and 0.1 rely on.
INSTANTIATE_TEST_SUITE_P(Rows, Streaming,
    testing::Values(StreamingCase { "AStartBeforeThePadIsAtZero", { speaking }, { { 0, StreamKind::speechStart, 0 } } },
        StreamingCase {
            "AStartAfterFewSamplesIsAtZero", { { 0.1F, 1000 }, speaking }, { { 1, StreamKind::speechStart, 0 } } },
        StreamingCase {
            "AStartInTheThirdWindowIsPadded", { silent, silent, speaking }, { { 2, StreamKind::speechStart, 6592 } } },
        // 3 x 4096 >= 12000: the fourth quiet window ends it, 1600 after the first quiet window's start.
        StreamingCase { "TheEndComesAtTheFourthQuietWindow", { speaking, silent, silent, silent, silent },
            { { 0, StreamKind::speechStart, 0 }, { 4, StreamKind::speechEnd, 5696 } } },
        StreamingCase { "ThreeQuietWindowsAreNotEnough", { speaking, silent, silent, silent },
            { { 0, StreamKind::speechStart, 0 } } },
        // The window between the thresholds neither cancels the silence nor restarts its measure.
        StreamingCase { "AWindowBetweenTheThresholdsKeepsThePendingSilence",
            { speaking, silent, hesitant, silent, silent },
            { { 0, StreamKind::speechStart, 0 }, { 4, StreamKind::speechEnd, 5696 } } },
        StreamingCase { "SpeechCancelsThePendingSilence",
            { speaking, silent, speaking, silent, silent, silent, silent },
            { { 0, StreamKind::speechStart, 0 }, { 6, StreamKind::speechEnd, 13888 } } },
        // The silence began at 8192; the window that ends it holds 3000 samples, so 8192 + 1600 - 3000.
        StreamingCase { "AShortWindowAdvancesByItsOwnCount",
            { speaking, silent, silent, silent, { 0.1F, 1000 }, { 0.1F, 3000 } },
            { { 0, StreamKind::speechStart, 0 }, { 5, StreamKind::speechEnd, 6792 } } },
        StreamingCase { "SpeechCanStartAgainAfterAnEnd", { speaking, silent, silent, silent, silent, speaking },
            { { 0, StreamKind::speechStart, 0 }, { 4, StreamKind::speechEnd, 5696 },
                { 5, StreamKind::speechStart, 18880 } } },
        // With negativeThreshold 0.5 the thresholds are 0.65 and 0.5, whatever the manager's.
        StreamingCase { "AnExplicitSilenceThresholdSetsBoth",
            { { 0.64F }, { 0.66F }, { 0.51F }, { 0.49F }, { 0.49F }, { 0.49F }, { 0.49F } },
            { { 1, StreamKind::speechStart, 2496 }, { 6, StreamKind::speechEnd, 13888 } },
            { .negativeThreshold = 0.5F } },
        StreamingCase { "TheStartThresholdIsCappedAtOne", { { 0.99F }, { 1.0F } },
            { { 1, StreamKind::speechStart, 2496 } }, { .negativeThreshold = 0.95F } },
        // A base of 0.1 gives a silence threshold of 0.01, not -0.05: 0.02 is not silence, 0.005 is.
        StreamingCase { "TheSilenceThresholdIsFloored",
            { { 0.1F }, { 0.02F }, { 0.02F }, { 0.02F }, { 0.02F }, { 0.005F }, { 0.005F }, { 0.005F }, { 0.005F } },
            { { 0, StreamKind::speechStart, 0 }, { 8, StreamKind::speechEnd, 22080 } }, {}, 0.1F },
        StreamingCase { "NaNNeitherStartsNorEndsSpeech",
            { { std::nanf("") }, speaking, { std::nanf("") }, { std::nanf("") }, { std::nanf("") }, { std::nanf("") } },
            { { 1, StreamKind::speechStart, 2496 } } }),
    [](auto const& info) { return std::string(info.param.name); });

struct TimeCase {
    char const* name;
    std::int64_t fedBefore; // quiet samples before the speech window
    // Number of decimals to keep. Negative values round to tens and beyond.
    int timeResolution;
    double time;
};

class StreamingTime : public testing::TestWithParam<TimeCase> { };

TEST_P(StreamingTime, SecondsAreRoundedHalfAwayFromZero)
{
    auto const& row = GetParam();
    VadManager manager(VadConfig::defaults(), test::VadTestModels::shared().model("Probe"));
    auto state = VadManager::makeStreamState();
    // With nothing fed before, the speech window must be the very first call on a fresh state.
    if (row.fedBefore > 0) {
        // All quiet samples go in as one call, even when they exceed a window, and the position
        // must still advance by all of them. At 0.1 they can't start speech, so only the state is
        // kept.
        state = lumora::syncWait(
            manager.processStreamingChunk(std::vector<float>(static_cast<std::size_t>(row.fedBefore), 0.1F), state))
                    .state;
    }
    auto const result = lumora::syncWait(manager.processStreamingChunk(
        std::vector<float>(4096, 0.9F), state, VadSegmentationConfig::defaults(), true, row.timeResolution));
    // Both checks must stop the test on failure, because the lines after them dereference the
    // values.
    ASSERT_TRUE(result.event);
    ASSERT_TRUE(result.event->time);
    EXPECT_DOUBLE_EQ(*result.event->time, row.time);
}

// The start is 1600 samples before the speech window: 8192 - 1600 = 6592 samples, or 0.412 s,
// which two decimals make 0.41 and tens make 0. Ten to the power of 400 is beyond a double, so
// that row must give the time unrounded and not NaN.
INSTANTIATE_TEST_SUITE_P(Rows, StreamingTime,
    testing::Values(TimeCase { "TwoDecimals", 8192, 2, 0.41 }, TimeCase { "ThreeDecimals", 8192, 3, 0.412 },
        // 8000 samples are 0.5 s: the half goes up.
        TimeCase { "AHalfGoesAwayFromZero", 9600, 0, 1.0 }, TimeCase { "NoDecimals", 8192, 0, 0.0 },
        TimeCase { "AtZero", 0, 2, 0.0 }, TimeCase { "MoreDecimalsThanADoubleHolds", 8192, 400, 0.412 },
        TimeCase { "TensOfSeconds", 8192, -1, 0.0 }),
    [](auto const& info) { return std::string(info.param.name); });

} // namespace
} // namespace velquor
