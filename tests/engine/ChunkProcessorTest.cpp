/*
 * Runs a 40-second recording through the chunked recogniser while a scripted preprocessor records
 * and steers when its chunks start and end. ChunkWatch wraps the real preprocessor: a prediction
 * is counted under the lock, then runs the test's hook, which may block or throw, then the real
 * model. Hooks hold one chunk until another has moved on, which makes the scheduling repeatable,
 * and the tests compare the recorded peaks, orders and option addresses with what they expect. A
 * watch must outlive the manager built from its bundle, because the scripted model points back to
 * it. The remaining tests cover absent models and the conversion of hand-made hypotheses to chunk
 * tokens.
 */
#include <gtest/gtest.h>

#include "engine/AsrTestBundle.hpp"
#include "engine/asr/ASRError.hpp"
#include "engine/asr/ChunkProcessor.hpp"
#include "engine/foundation/ArrayAudioSampleSource.hpp"
#include "engine/foundation/AudioConverter.hpp"
#include "platform/log/CapturingLogSink.hpp"
#include "platform/log/ScopedLogSink.hpp"
#include "runtime/Spawn.hpp"

#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>

namespace velquor {
namespace {

using lumora::coreml::MLFeatureProvider;
using lumora::coreml::MLModel;
using test::ToneRecording;

std::vector<float> recordingSamples(char const* name)
{
    return AudioConverter().resampleAudioFile(ToneRecording::named(name).file);
}

// Watches the chunks' preprocessor predictions, told apart by their "audio_length".
struct ChunkWatch {
    std::mutex mutex;
    std::condition_variable changed;
    // guards: started, inFlight, maxInFlight, finished, options
    int started = 0;
    int inFlight = 0;
    // Raised in the same locked section as inFlight, so no peak is missed.
    int maxInFlight = 0;
    // Lengths in the order the predictions ended, failed ones included.
    std::vector<std::int64_t> finished;
    // The prediction options each chunk ran with, by "audio_length": every recogniser has its own, so they tell the
    // workers apart.
    std::map<std::int64_t, void const*> options;

    // Runs `before` (with the lock released) then the real prediction.
    AsrModels bundle(std::function<void(std::int64_t audioLength, std::stop_token)> before)
    {
        auto bundle = test::designedBundle(AsrModelVersion::v3);
        // Taken before the slot is overwritten below; the lambda keeps it so that the outputs
        // still come from the real model.
        auto inner = bundle.preprocessor;
        bundle.preprocessor = MLModel::scriptedForTesting(inner->modelDescription(),
            [this, inner, before](MLFeatureProvider const& input, auto const& options, std::stop_token stop) {
                // The length serves as the chunk's identity. That works because the three chunks
                // of the 40-second recording differ: 238080, 239360 and 229120 samples.
                auto const length
                    = static_cast<std::int64_t>(input.featureValue("audio_length")->multiArrayValue()->value(0));
                {
                    std::lock_guard lock(mutex);
                    ++started;
                    // The increment comes first so that this prediction counts itself: with one in
                    // flight, a second start makes both values 2.
                    maxInFlight = std::max(maxInFlight, ++inFlight);
                    // Needs this-> because the lambda's own options parameter hides the member.
                    // The address is kept for comparison and is not dereferenced.
                    this->options[length] = &options;
                }
                changed.notify_all();
                try {
                    // An empty std::function would throw when called, so a watch without a hook
                    // goes straight to the model.
                    if (before) {
                        // The lock must be free here: hooks call waitFor, which takes the same
                        // non-recursive mutex.
                        before(length, stop);
                    }
                    auto outputs = inner->prediction(input, options, nullptr, stop);
                    finish(length);
                    return outputs;
                } catch (...) {
                    // A failed prediction has ended too. Without this call inFlight would stay
                    // above zero and waits on finished could not see it.
                    finish(length);
                    throw;
                }
            });
        return bundle;
    }

    void finish(std::int64_t length)
    {
        {
            std::lock_guard lock(mutex);
            --inFlight;
            finished.push_back(length);
        }
        changed.notify_all();
    }

    // Waits (a few seconds at most) until `predicate` holds under the lock.
    template <typename Predicate>
    bool waitFor(Predicate predicate)
    {
        std::unique_lock lock(mutex);
        // Gives the predicate's last value, so false means that the time ran out. The predicate
        // runs with the mutex held: it may read the guarded fields but must not lock again.
        return changed.wait_for(lock, std::chrono::seconds(20), predicate);
    }
};

constexpr std::int64_t chunk0 = 238080; // "audio_length" of each chunk of 40 s with the preset
// Longer than chunk 0 by 1280 samples, because it also reads the mel context in front of its
// start: 238080 + 1280 = 239360.
constexpr std::int64_t chunk1 = 239360;

struct PoolCase {
    char const* name;
    std::int64_t concurrency;
    // Expected peak of predictions in flight: the concurrency, raised to 1 when it is 0 and capped
    // by the three chunks, so 4 gives 3.
    int atOnce;
};

class ChunkPool : public testing::TestWithParam<PoolCase> { };

TEST_P(ChunkPool, DecodesAtMostPoolSizeChunksAtOnceAndReportsEachChunkButTheLast)
{
    auto const& row = GetParam();
    ChunkWatch watch;
    auto config = ASRConfig::defaults();
    config.parallelChunkConcurrency = row.concurrency;
    auto const manager = AsrManager::create(config, watch.bundle([&](std::int64_t, std::stop_token) {
        // The first chunks wait for each other, so as many run at once as the pool allows.
        watch.waitFor([&] { return watch.started >= row.atOnce; });
    }),
        &test::asrTestExecutor());
    auto samples = recordingSamples("tones_40s");
    // Read before the samples are moved into the source below.
    auto const total = static_cast<std::int64_t>(samples.size());
    ChunkProcessor const processor(std::make_shared<ArrayAudioSampleSource const>(std::move(samples)), total,
        AppLogger("ChunkProcessor"), 2.0, 1280, 0);
    std::vector<double> progress;

    auto const result = lumora::syncWait(processor.process(
        manager, {}, [&](double fraction) { progress.push_back(fraction); }, std::nullopt));

    EXPECT_EQ(watch.maxInFlight, row.atOnce);
    // A fraction is the end of a chunk's read over the total: 0 + 238080 for chunk 0, then 204800
    // + 239360 = 444160 for chunk 1. The same list is expected at every pool size.
    EXPECT_EQ(progress, (std::vector<double> { 238080.0 / 640000.0, 444160.0 / 640000.0 }));
    EXPECT_EQ(result.tokenTimings->size(), ToneRecording::named("tones_40s").tokens.size());
    EXPECT_DOUBLE_EQ(result.duration, 40.0);
}

INSTANTIATE_TEST_SUITE_P(ChunkProcessor, ChunkPool,
    testing::Values(PoolCase { "ConcurrencyZero", 0, 1 }, PoolCase { "One", 1, 1 }, PoolCase { "Two", 2, 2 },
        PoolCase { "FourForThreeChunks", 4, 3 }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(ChunkProcessor, ChunksFinishingInReverseOrderAreMergedInChunkOrder)
{
    ChunkWatch watch;
    auto const manager
        = AsrManager::create(ASRConfig::defaults(), watch.bundle([&](std::int64_t length, std::stop_token) {
              // Chunk 0 stays in its hook until chunk 1 has ended. This needs a second worker;
              // with one, chunk 1 could not start and the wait would time out.
              if (length == chunk0) {
                  watch.waitFor([&] { return std::count(watch.finished.begin(), watch.finished.end(), chunk1) > 0; });
              }
          }),
            &test::asrTestExecutor());
    auto state = TdtDecoderState::make(2);
    auto const result = lumora::syncWait(manager->transcribe(recordingSamples("tones_40s"), state));
    // Index in the order of finishing; a length that was not recorded gives the size of the list.
    auto const position = [&](std::int64_t length) {
        return std::find(watch.finished.begin(), watch.finished.end(), length) - watch.finished.begin();
    };
    // Proves that the reversal took place, so the comparison of ids below is not passed by a run
    // that finished in order.
    EXPECT_LT(position(chunk1), position(chunk0));
    std::vector<std::int64_t> ids;
    for (auto const& timing : *result.tokenTimings) {
        ids.push_back(timing.tokenId);
    }
    EXPECT_EQ(ids, ToneRecording::named("tones_40s").ids());
}

struct WorkerCase {
    char const* name;
    std::int64_t concurrency;
    std::int64_t held; // "audio_length" of the chunk that waits until chunk 2 has started
    std::vector<int> workers; // of chunks 0, 1 and 2
};

class ChunkWorkers : public testing::TestWithParam<WorkerCase> { };

// Workers are taken first in, first out: the first chunks go to workers 0, 1, ... and the next to the worker that
// finished first. Worker 0 is the calling recogniser.
TEST_P(ChunkWorkers, TheNextChunkGoesToTheWorkerThatFinishedFirst)
{
    auto const& row = GetParam();
    ChunkWatch watch;
    auto config = ASRConfig::defaults();
    config.parallelChunkConcurrency = row.concurrency;
    auto const manager = AsrManager::create(config, watch.bundle([&](std::int64_t length, std::stop_token) {
        // Chunk 2 can only start on the worker of the chunk that is not held.
        if (length == row.held && row.concurrency > 1) {
            watch.waitFor([&] { return watch.started >= 3; });
        }
    }),
        &test::asrTestExecutor());
    auto state = TdtDecoderState::make(2);
    lumora::syncWait(manager->transcribe(recordingSamples("tones_40s"), state));

    std::lock_guard lock(watch.mutex);
    // Three keys mean that no two chunks shared a length, so none overwrote another's entry.
    ASSERT_EQ(watch.options.size(), 3U);
    // The manager's own options go in first, which makes the calling recogniser index 0.
    std::vector<void const*> seen { &manager->predictionOptions() };
    std::vector<int> workers(3, -1);
    // The map walks by rising length, so chunk 2 (229120) comes first, then chunk 0, then chunk 1.
    // When worker 1 finishes first, chunk 2 adds a new address at index 1, chunk 0 matches index 0
    // and chunk 1 matches index 1, giving 0, 1, 1.
    for (auto const& [length, options] : watch.options) {
        auto const chunk = length == chunk0 ? 0 : length == chunk1 ? 1 : 2;
        auto found = std::find(seen.begin(), seen.end(), options);
        if (found == seen.end()) {
            // The insertion may reallocate and invalidate iterators, so found is taken from its
            // result.
            found = seen.insert(seen.end(), options);
        }
        workers[static_cast<std::size_t>(chunk)] = static_cast<int>(found - seen.begin());
    }
    EXPECT_EQ(workers, row.workers);
}

INSTANTIATE_TEST_SUITE_P(ChunkProcessor, ChunkWorkers,
    testing::Values(WorkerCase { "OneWorker", 1, chunk0, { 0, 0, 0 } },
        WorkerCase { "WorkerOneFinishesFirst", 2, chunk0, { 0, 1, 1 } },
        WorkerCase { "WorkerZeroFinishesFirst", 2, chunk1, { 0, 1, 0 } }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(ChunkProcessor, AFailingChunkStopsTheOthersWaitsForThemAndIsRethrown)
{
    ChunkWatch watch;
    bool chunk0SawStop = false;
    std::promise<void> chunk0Decoding;
    auto const chunk0Started = chunk0Decoding.get_future().share();
    auto const manager
        = AsrManager::create(ASRConfig::defaults(), watch.bundle([&](std::int64_t length, std::stop_token stop) {
              if (length == chunk1) {
                  // Waits until chunk 0 is inside its hook, so that the failure meets a chunk that
                  // is still running.
                  chunk0Started.wait_for(std::chrono::seconds(20));
                  throw std::runtime_error("chunk 1 failed");
              }
              if (length == chunk0) {
                  // A promise can be set once; a second prediction of chunk 0 would throw here.
                  chunk0Decoding.set_value();
                  std::mutex idle;
                  // The plain condition_variable has no wait that takes a stop token.
                  std::condition_variable_any wake;
                  std::unique_lock lock(idle);
                  // The predicate stays false, so the wait returns false both on a stop request
                  // and on a timeout; stop_requested tells the two apart.
                  chunk0SawStop = wake.wait_for(lock, stop, std::chrono::seconds(20), [] { return false; })
                      || stop.stop_requested();
              }
          }),
            &test::asrTestExecutor());
    auto state = TdtDecoderState::make(2);
    EXPECT_THROW(
        {
            try {
                lumora::syncWait(manager->transcribe(recordingSamples("tones_40s"), state));
            } catch (std::runtime_error const& error) {
                EXPECT_STREQ(error.what(), "chunk 1 failed");
                // Passed on so that EXPECT_THROW can check the type after the message has been
                // checked.
                throw;
            }
        },
        std::runtime_error);
    EXPECT_TRUE(chunk0SawStop);
    std::lock_guard lock(watch.mutex);
    EXPECT_EQ(watch.inFlight, 0); // every chunk had ended before the error came back
}

TEST(ChunkProcessor, WithoutModelsTheFirstChunkFailsNotInitialized)
{
    auto const manager = AsrManager::create(ASRConfig::defaults(), std::nullopt, &test::asrTestExecutor());
    // 300000 samples exceed one chunk of 238080, so the recording takes the path with several
    // chunks.
    ChunkProcessor const processor(std::make_shared<ArrayAudioSampleSource const>(std::vector<float>(300000, 0.1F)),
        300000, AppLogger("ChunkProcessor"), 2.0, 1280, 0);
    try {
        lumora::syncWait(processor.process(manager, {}, {}, std::nullopt));
        FAIL() << "no error";
    } catch (ASRError const& error) {
        EXPECT_EQ(error.kind(), ASRError::Kind::notInitialized);
    }
}

struct HypothesisCase {
    char const* name;
    std::vector<std::int64_t> ids;
    std::vector<std::int64_t> timestamps;
    std::vector<float> confidences;
    std::vector<std::int64_t> durations;
    std::int64_t encoderLength;
    std::optional<std::vector<ChunkToken>> tokens; // none: the misalignment error
};

class HypothesisTokens : public testing::TestWithParam<HypothesisCase> { };

TEST_P(HypothesisTokens, BecomeChunkTokensOrTheMisalignmentError)
{
    auto const& row = GetParam();
    TdtHypothesis hypothesis;
    hypothesis.ySequence = row.ids;
    hypothesis.timestamps = row.timestamps;
    hypothesis.tokenConfidences = row.confidences;
    hypothesis.tokenDurations = row.durations;
    if (row.tokens) {
        EXPECT_EQ(ChunkProcessor::tokensOf(hypothesis, row.encoderLength), *row.tokens);
        return;
    }
    try {
        ChunkProcessor::tokensOf(hypothesis, row.encoderLength);
        // FAIL records a failure and returns without throwing, so the handler below does not
        // swallow it.
        FAIL() << "no error";
    } catch (ASRError const& error) {
        EXPECT_EQ(error.detail(), "Token, timestamp, and confidence arrays are misaligned");
    }
}

// Expected tokens list id, timestamp, confidence and duration. One duration for two tokens is
// tolerated and both become 0, while a missing confidence or timestamp is an error. An encoder
// length of 0 gives no tokens even though the arrays line up.
INSTANTIATE_TEST_SUITE_P(ChunkProcessor, HypothesisTokens,
    testing::Values(HypothesisCase { "Aligned", { 5, 6 }, { 1, 2 }, { 0.5F, 0.6F }, { 1, 2 }, 10,
                        std::vector<ChunkToken> { { 5, 1, 0.5F, 1 }, { 6, 2, 0.6F, 2 } } },
        HypothesisCase { "DurationsOfAnotherCountBecomeZeros", { 5, 6 }, { 1, 2 }, { 0.5F, 0.6F }, { 1 }, 10,
            std::vector<ChunkToken> { { 5, 1, 0.5F, 0 }, { 6, 2, 0.6F, 0 } } },
        HypothesisCase { "EncoderLengthZero", { 5 }, { 1 }, { 0.5F }, { 1 }, 0, std::vector<ChunkToken> {} },
        HypothesisCase { "ConfidencesMisaligned", { 5, 6 }, { 1, 2 }, { 0.5F }, { 1, 2 }, 10, std::nullopt },
        HypothesisCase { "TimestampsMisaligned", { 5, 6 }, { 1 }, { 0.5F, 0.6F }, { 1, 2 }, 10, std::nullopt }),
    [](auto const& info) { return std::string(info.param.name); });

} // namespace
} // namespace velquor
