/*
 * Drives the three-plan probe of ChunkProcessor in two ways. The table tests hand token lists
 * straight to DualDecodeProbe::measure() and check the chosen letter and the log line. The other
 * tests run processWithDualDecode() over silence, recordings or synthesised tones, and read the
 * decision back from the captured log, because the result itself does not carry it. dualDecode()
 * gathers result, progress and probe lines into one Run. The cancellation test builds its own
 * manager, since it must interrupt the work at a chosen model call.
 */
#include <gtest/gtest.h>

#include "engine/AsrTestBundle.hpp"
#include "engine/asr/ChunkProcessor.hpp"
#include "engine/foundation/ArrayAudioSampleSource.hpp"
#include "engine/foundation/AudioConverter.hpp"
#include "platform/log/CapturingLogSink.hpp"
#include "platform/log/ScopedLogSink.hpp"
#include "runtime/Spawn.hpp"

#include <cmath>
#include <future>
#include <numbers>

namespace velquor {
namespace {

using Lists = std::vector<std::vector<ChunkToken>>;
using Probe = ChunkProcessor::DualDecodeProbe;

// `count` tokens at frames 0, 20, 40, ... with one confidence.
std::vector<ChunkToken> tokens(std::int64_t count, float confidence, std::int64_t frameShift = 0)
{
    // Ids count up from 100 together with the frames, so two lists made with the same shift agree
    // token by token over the length of the shorter one: tokens(8, ...) holds ids 100 to 107 at
    // frames 0 to 140, the first eight of tokens(10, ...).
    std::vector<ChunkToken> list;
    for (std::int64_t i = 0; i < count; ++i) {
        list.push_back({ 100 + i, i * 20 + frameShift, confidence, 1 });
    }
    return list;
}

struct ArbitrationCase {
    char const* name;
    Lists a;
    Lists b;
    Lists c;
    char choice;
};

class Arbitration : public testing::TestWithParam<ArbitrationCase> { };

TEST_P(Arbitration, ChoosesThePlanByCountsAgreementAndConfidence)
{
    auto const& row = GetParam();
    EXPECT_EQ(Probe::measure(row.a, row.b, row.c, 12).choice(), row.choice);
}

// C: 12 tokens for A's 10, of which 8 agree (the last two of A's are elsewhere in C), 0.02 less sure.
Lists const tenA { tokens(10, 0.9F) };
Lists twelveC()
{
    auto list = tokens(8, 0.88F);
    // These four can match nothing in A: their ids start at 500 and their frames at 400, while A
    // ends with id 109 at frame 180.
    for (std::int64_t i = 0; i < 4; ++i) {
        list.push_back({ 500 + i, 400 + i, 0.88F, 1 });
    }
    return { list };
}

// Each row moves one quantity across a limit. C wins with 12 tokens for 10 at 0.02 less
// confidence, but not at 0.04 less. B wins with 8 tokens for 10 (ratio 0.8) when it is surer; at
// 59 or 91 for 100 it loses although its confidence is 0.05 higher. With no tokens in A the answer
// stays A, even though B and C heard three.
INSTANTIATE_TEST_SUITE_P(ChunkProcessor, Arbitration,
    testing::Values(ArbitrationCase { "Identical", tenA, tenA, tenA, 'A' },
        ArbitrationCase { "MoreAgreeingTokensOnTheGrid", tenA, tenA, twelveC(), 'C' },
        ArbitrationCase { "GridTooUnsure", tenA, tenA, { tokens(12, 0.86F) }, 'A' },
        ArbitrationCase { "FewerSurerTokensWithWarmUp", tenA, { tokens(8, 0.91F) }, tenA, 'B' },
        ArbitrationCase {
            "WarmUpRatioBelowRange", { tokens(100, 0.9F) }, { tokens(59, 0.95F) }, { tokens(100, 0.9F) }, 'A' },
        ArbitrationCase {
            "WarmUpRatioAboveRange", { tokens(100, 0.9F) }, { tokens(91, 0.95F) }, { tokens(100, 0.9F) }, 'A' },
        ArbitrationCase { "NoTokensInA", { {} }, { tokens(3, 0.9F) }, { tokens(3, 0.9F) }, 'A' }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(DualDecode, ProbeLineWritesShortestFloats)
{
    // Without tokens there is no mean to take: the confidence prints as minus infinity, and the
    // ratios and the agreement as 1.0 instead of a division by zero.
    EXPECT_EQ(Probe::measure({}, {}, {}, 12).line(),
        "[dual-decode probe] A=(n=0, conf=-inf) B=(n=0, conf=-inf) C=(n=0, conf=-inf) B/A=1.0 C/A=1.0 C-agree=1.0 -> "
        "A");
    // 0.5 and 0.75 are exact in binary, so their means print without rounding digits; 8 tokens for
    // 10 must print as 0.8, not as the longer decimal expansion of the nearest float.
    Lists const a { tokens(10, 0.5F) };
    EXPECT_EQ(Probe::measure(a, { tokens(8, 0.75F) }, a, 12).line(),
        "[dual-decode probe] A=(n=10, conf=0.5) B=(n=8, conf=0.75) C=(n=10, conf=0.5) B/A=0.8 C/A=1.0 C-agree=1.0 -> "
        "B");
}

struct Run {
    ASRResult result;
    std::vector<double> progress;
    std::vector<std::string> probeLines;
};

Run dualDecode(std::vector<float> samples)
{
    auto const manager = test::designedManager(AsrModelVersion::v3);
    // The length has to be taken before the vector is moved into the sample source in the next
    // statement; afterwards samples no longer holds the audio.
    auto const total = static_cast<std::int64_t>(samples.size());
    ChunkProcessor const processor(std::make_shared<ArrayAudioSampleSource const>(std::move(samples)), total,
        AppLogger("ChunkProcessor"), 2.0, 1280, 0);
    auto sink = std::make_shared<lumora::CapturingLogSink>();
    // The scope has to stand before the decode starts and must let debug messages through, since
    // the probe's line is read back from this sink.
    lumora::ScopedLogSink const scope(sink, lumora::LogLevel::debug);
    Run run;
    run.result = lumora::syncWait(processor.processWithDualDecode(
        manager, { manager }, 2, 240000, {}, [&](double fraction) { run.progress.push_back(fraction); }, std::nullopt));
    for (auto const& message : sink->messages()) {
        if (message.starts_with("[dual-decode probe]")) {
            run.probeLines.push_back(message);
        }
    }
    return run;
}

std::string const singleWindowLine
    = "[dual-decode probe] A=(n=0, conf=-inf) B=(n=0, conf=-inf) C=(n=0, conf=-inf) B/A=1.0 C/A=1.0 C-agree=1.0 -> A";

TEST(DualDecode, EmptyAudioGivesAnEmptyResult)
{
    auto const run = dualDecode({});
    EXPECT_EQ(run.progress, std::vector<double> { 1.0 });
    // One probe line is expected even with nothing to decode, the same text that measure() gives
    // for three empty lists.
    EXPECT_EQ(run.probeLines, std::vector<std::string> { singleWindowLine });
    EXPECT_EQ(run.result.text, "");
    EXPECT_FLOAT_EQ(run.result.confidence, 0.1F);
    EXPECT_TRUE(run.result.tokenTimings->empty());
    EXPECT_EQ(run.result.duration, 0.0);
}

TEST(DualDecode, OneWindowIsDecodedOnceWithTheSingleWindowProbeAndItsDuration)
{
    auto const recording = test::ToneRecording::named("tones_12s");
    auto const run = dualDecode(AudioConverter().resampleAudioFile(recording.file));
    // The line reports zero tokens although the result below holds all of the recording's: with a
    // single window no plans are measured against each other.
    EXPECT_EQ(run.probeLines, std::vector<std::string> { singleWindowLine });
    EXPECT_EQ(run.result.tokenTimings->size(), recording.tokens.size());
    EXPECT_DOUBLE_EQ(run.result.duration, 12.0);
    EXPECT_GT(run.result.rtfx(), 0.0F);
}

TEST(DualDecode, LongAudioProbesThreePlansAndKeepsTheTokens)
{
    auto const recording = test::ToneRecording::named("tones_40s");
    auto const run = dualDecode(AudioConverter().resampleAudioFile(recording.file));
    ASSERT_EQ(run.probeLines.size(), 1U);
    EXPECT_EQ(run.result.tokenTimings->size(), recording.tokens.size());
    // Stops the test before back() is called on an empty vector, which would be undefined.
    ASSERT_FALSE(run.progress.empty());
    EXPECT_EQ(run.progress.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(run.progress.begin(), run.progress.end()));
    EXPECT_DOUBLE_EQ(run.result.duration, 40.0);
}

// Code tones of the designed front end (token 100 at 400 Hz, each next token 400 Hz higher), each filling three
// encoder frames from its frame.
std::vector<float> codeTones(std::int64_t frames, std::vector<std::pair<std::int64_t, std::int64_t>> const& spoken)
{
    constexpr std::int64_t frameSamples = 1280;
    std::vector<float> samples(static_cast<std::size_t>(frames * frameSamples), 0.0F);
    for (auto const& [id, frame] : spoken) {
        auto const hertz = 400.0 * static_cast<double>(id - 99);
        // A tone runs 3 * 1280 samples from its frame without a bounds check, so callers must keep
        // frame + 3 within frames; both loops of the test below do. Id 100 gives 400 Hz and id 103
        // gives 1600 Hz.
        for (std::int64_t i = 0; i < 3 * frameSamples; ++i) {
            samples[static_cast<std::size_t>(frame * frameSamples + i)]
                = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * hertz * static_cast<double>(i) / 16000.0));
        }
    }
    return samples;
}

// 324 frames: plan A's second window starts at frame 112, the first quiet one that the silence from frame 100 to 164
// offers, 50 frames before the grid's 162. Its window ends at frame 299, the grid's at the end: the grid hears the same
// tones and five more (32 for 27, all of A's in place, one confidence), so C is chosen and its window is the one kept.
TEST(DualDecode, GridPlanHearingMoreOfTheSameTokensIsChosenAndDecoded)
{
    std::vector<std::pair<std::int64_t, std::int64_t>> spoken;
    // Gives 20 tones at frames 1, 6, ... 96. The ids cycle through 100 to 103, so neighbours
    // differ and a lost or doubled token shows up in the id comparison.
    for (std::int64_t frame = 1; frame + 3 <= 100; frame += 5) {
        spoken.emplace_back(100 + static_cast<std::int64_t>(spoken.size() % 4), frame);
    }
    // Gives 32 tones at frames 164, 169, ... 319. The 27 that start by frame 294 fit into plan A's
    // window; the last five are heard by the grid alone.
    for (std::int64_t frame = 164; frame + 3 <= 324; frame += 5) {
        spoken.emplace_back(100 + static_cast<std::int64_t>(spoken.size() % 4), frame);
    }
    auto const run = dualDecode(codeTones(324, spoken));

    ASSERT_EQ(run.probeLines.size(), 1U);
    EXPECT_TRUE(run.probeLines[0].starts_with("[dual-decode probe] A=(n=27, ")) << run.probeLines[0];
    EXPECT_TRUE(run.probeLines[0].ends_with(" -> C")) << run.probeLines[0];
    ASSERT_EQ(run.result.tokenTimings->size(), spoken.size());
    for (std::size_t i = 0; i < spoken.size(); ++i) {
        EXPECT_EQ((*run.result.tokenTimings)[i].tokenId, spoken[i].first) << "token " << i;
        // A frame lasts 1280 / 16000 = 0.08 s, and times count from one frame before the tone: the
        // tone at frame 1 is expected at 0 s, the one at frame 164 at 13.04 s.
        EXPECT_NEAR((*run.result.tokenTimings)[i].startTime, static_cast<double>(spoken[i].second - 1) * 0.08, 1e-9)
            << "token " << i;
    }
    // Two steps for the two windows of the kept plan; the extra decodes of the probe add no step
    // of their own.
    EXPECT_EQ(run.progress, (std::vector<double> { 0.5, 1.0 }));
}

TEST(DualDecode, CancelledDuringTheProbeEndsWithoutProbeLine)
{
    auto bundle = test::designedBundle(AsrModelVersion::v3);
    // Kept apart because bundle.preprocessor is about to be replaced by the wrapper, which still
    // needs the real model to answer.
    auto inner = bundle.preprocessor;
    auto handle = std::make_shared<lumora::TaskHandle>();
    std::promise<void> spawned;
    auto spawnedFuture = spawned.get_future().share();
    auto calls = std::make_shared<std::atomic<int>>(0);
    bundle.preprocessor = lumora::coreml::MLModel::scriptedForTesting(inner->modelDescription(),
        [inner, handle, spawnedFuture, calls](auto const& input, auto const& options, std::stop_token stop) {
            if (++*calls == 2) { // window 1 of plan A: inside the probe
                // The task may reach this call before spawn() has returned and *handle has been
                // assigned. Waiting for the promise, which is set after that assignment, makes
                // sure the cancel reaches the running task.
                spawnedFuture.wait();
                handle->cancel();
            }
            // The stop token is passed on, so the wrapped model sees the cancellation as it would
            // without the wrapper.
            return inner->prediction(input, options, nullptr, stop);
        });
    auto const manager = AsrManager::create(ASRConfig::defaults(), bundle, &test::asrTestExecutor());
    auto samples = AudioConverter().resampleAudioFile(test::ToneRecording::named("tones_40s").file);
    auto const total = static_cast<std::int64_t>(samples.size());
    ChunkProcessor const processor(std::make_shared<ArrayAudioSampleSource const>(std::move(samples)), total,
        AppLogger("ChunkProcessor"), 2.0, 1280, 0);
    auto sink = std::make_shared<lumora::CapturingLogSink>();
    lumora::ScopedLogSink const scope(sink, lumora::LogLevel::debug);
    std::promise<std::exception_ptr> outcome;
    std::vector<std::shared_ptr<AsrManager>> const workers { manager };
    // The coroutine reaches its captures through this closure object, so the closure has to be a
    // named variable that lives until outcome is set; a temporary would be gone while the task
    // still runs.
    auto task = [&]() -> lumora::Task<void> {
        try {
            co_await processor.processWithDualDecode(manager, workers, 2, 240000, {}, {}, std::nullopt);
            outcome.set_value(nullptr);
        } catch (...) {
            outcome.set_value(std::current_exception());
        }
    };
    *handle = lumora::spawn(test::asrTestExecutor(), task());
    spawned.set_value();
    // Blocks until the task has ended, which also keeps the processor, the workers and the promise
    // alive for as long as the task uses them.
    auto const error = outcome.get_future().get();
    EXPECT_THROW(std::rethrow_exception(error), lumora::CancelledError);
    for (auto const& message : sink->messages()) {
        EXPECT_FALSE(message.starts_with("[dual-decode probe]"));
    }
}

} // namespace
} // namespace velquor
