/*
 * Runs sessions on a two-thread pool against scripted Core ML models and checks which frames reach
 * the reader, in what order, and how the stream ends. A test first sets the step script, the flow
 * decoder or the chunk size, as session() builds and starts a session from them; then it enqueues
 * texts, finishes or cancels, and collects the result with readSession(). The step writes its call
 * number into the transformer output, the flow adds the noise, and the sum lands in the samples,
 * so a frame shows both the step and the noise behind it. Holding a step lets a test place a
 * cancel inside a running call. The last tests call the flow decoder and the tensor builders
 * directly, without a session.
 */
#include "engine/tts/pocket/PocketTtsSession.hpp"
#include "engine/tts/pocket/PocketTtsSynthesis.hpp"

#include "engine/tts/pocket/PocketTTSError.hpp"
#include "engine/tts/pocket/PocketTtsConstantsLoader.hpp"
#include "engine/tts/pocket/PocketTtsTestSupport.hpp"
#include "platform/coreml/MLFeatureProvider.hpp"
#include "platform/coreml/MLFeatureValue.hpp"
#include "platform/log/CapturingLogSink.hpp"
#include "platform/log/ScopedLogSink.hpp"
#include "runtime/Errors.hpp"
#include "runtime/Spawn.hpp"
#include "runtime/SyncWait.hpp"
#include "runtime/ThreadPool.hpp"
#include "support/SourceTree.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <future>
#include <iterator>
#include <limits>
#include <mutex>
#include <numeric>
#include <sstream>
#include <tuple>

// Sessions over scripted step models whose outputs a test chooses (end-of-speech logits, failures, a step that
// waits), the designed flow decoder, and a Mimi decoder that hands its latent back as the first samples, so every
// frame shows the latent it was made from.
namespace velquor {
namespace {

using lumora::syncWait;
using lumora::coreml::MLDictionaryFeatureProvider;
using lumora::coreml::MLFeatureProvider;
using lumora::coreml::MLFeatureValue;
using lumora::coreml::MLModel;
using lumora::coreml::MLMultiArray;
using lumora::coreml::MLMultiArrayDataType;
using PocketTtsSynthesizer::AudioFrame;
using Features = std::map<std::string, std::shared_ptr<MLFeatureValue>>;

// A comparison with NaN is false, so a rule of the form "logit above -4.0" does not fire on it.
constexpr float nanLogit = std::numeric_limits<float>::quiet_NaN();

// These names have to match the outputs that passCache() and ScriptedStep produce, so a rename
// must be made in both places. The conditioning model gets just the cache and position keys,
// because passCache() gives neither a transformer output nor a logit.
PocketTtsLayerKeys oneLayerKeys(bool flowLM)
{
    PocketTtsLayerKeys keys;
    keys.cacheKeys = { "new_cache0" };
    keys.positionKeys = { "new_position0" };
    if (flowLM) {
        keys.transformerOut = "transformer_out";
        keys.eosLogit = "is_eos";
    }
    return keys;
}

std::shared_ptr<MLMultiArray> valueArray(
    std::vector<std::int64_t> shape, float value, MLMultiArrayDataType type = MLMultiArrayDataType::float32)
{
    auto array = MLMultiArray::make(std::move(shape), type);
    for (std::int64_t i = 0; i < array->count(); ++i) {
        array->setValue(i, value);
    }
    return array;
}

// Hands the cache back and advances the position by the rows it was given.
Features passCache(MLFeatureProvider const& input)
{
    // A call that carries valid_len moves the position by that many rows, a call without it by
    // one. From position 490, a valid_len of 5 gives 495 and a plain step gives 491.
    double const rows = input.featureNames().contains("valid_len")
        ? input.featureValue("valid_len")->multiArrayValue()->value(0)
        : 1.0;
    auto position = MLMultiArray::make({ 1 }, MLMultiArrayDataType::float32);
    position->setValue(0, input.featureValue("position0")->multiArrayValue()->value(0) + rows);
    // The cache goes back as the same shared value, unwritten, so the position alone shows how far
    // the cache has been filled.
    return { { "new_cache0", input.featureValue("cache0") }, { "new_position0", MLFeatureValue::make(position) } };
}

// A flow-LM step whose transformer output holds the call's number, its end-of-speech logit chosen per call.
struct ScriptedStep {
    std::function<float(int)> logit = [](int) { return -10.0F; };
    std::optional<int> failAt;
    std::optional<int> holdAt;
    std::mutex mutex;
    std::condition_variable changed;
    // Both flags are guarded by the mutex and stay true once set, so a waiter that arrives late
    // still sees them. A second hold on the same object would not block, as released is never
    // cleared.
    bool held = false;
    bool released = false;
    // Counts from 0 and keeps rising across sessions that use the same step, so a test with
    // several runs sets it back to 0 when its script or its latents depend on the call number.
    std::atomic<int> calls { 0 };
    // The lambda keeps a pointer to this struct, so no session may still run the model once the
    // struct is gone. The call is counted before failAt is checked, which makes a failing call
    // part of the count: failAt 4 leaves calls at 5 if no step follows.
    std::shared_ptr<MLModel> model
        = MLModel::scriptedForTesting({}, [this](MLFeatureProvider const& input, auto const&, auto) {
              int const call = calls++;
              if (failAt == call) {
                  throw std::runtime_error("flow step failed at call " + std::to_string(call));
              }
              if (holdAt == call) {
                  // Waiting gives up the mutex, which is what lets release() set its flag. As held
                  // is set under the same lock, a return from waitHeld() means that this call is
                  // inside the model and has not produced its outputs.
                  std::unique_lock lock(mutex);
                  held = true;
                  changed.notify_all();
                  changed.wait(lock, [&] { return released; });
              }
              auto outputs = passCache(input);
              // All 1024 values hold the call number and the flow decoder reads the first 32, so
              // call 3 with zero noise ends as a latent of 32 threes.
              outputs["transformer_out"] = MLFeatureValue::make(valueArray({ 1, 1, 1024 }, static_cast<float>(call)));
              outputs["is_eos"] = MLFeatureValue::make(valueArray({ 1, 1, 1 }, logit(call)));
              return std::make_shared<MLDictionaryFeatureProvider>(std::move(outputs));
          });

    void waitHeld()
    {
        std::unique_lock lock(mutex);
        // The predicate also covers a step that was held before this wait began. There is no time
        // limit, so a holdAt that the session never reaches hangs the test.
        changed.wait(lock, [&] { return held; });
    }
    void release()
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
};

std::shared_ptr<MLModel> scriptedMimi()
{
    return MLModel::scriptedForTesting({}, [](MLFeatureProvider const& input, auto const&, auto) {
        auto const latent = input.featureValue("latent")->multiArrayValue();
        auto audio = MLMultiArray::make({ 1, 1, 1920 }, MLMultiArrayDataType::float32);
        // Only the first 32 of the 1920 samples are set here; latentOf() reads exactly those back.
        for (std::int64_t i = 0; i < 32; ++i) {
            audio->setValue(i, latent->value(i));
        }
        return std::make_shared<MLDictionaryFeatureProvider>(Features { { "audio", MLFeatureValue::make(audio) } });
    });
}

// A flow decoder giving transformer_out[0..31] + latent_init under `name`, as `type`, `count` values.
std::shared_ptr<MLModel> scriptedFlow(
    std::string name = "latent_final", MLMultiArrayDataType type = MLMultiArrayDataType::float32, int count = 32)
{
    // Captures by value, because the model runs after the arguments are gone. A count below 32
    // makes a short latent and an empty name leaves the outputs empty, which the failure rows of
    // the decoder test use.
    return MLModel::scriptedForTesting({}, [=](MLFeatureProvider const& input, auto const&, auto) {
        auto const out = input.featureValue("transformer_out")->multiArrayValue();
        auto const noise = input.featureValue("latent_init")->multiArrayValue();
        auto latent = MLMultiArray::make({ 1, count }, type);
        for (std::int64_t i = 0; i < count; ++i) {
            latent->setValue(i, out->value(i) + noise->value(i));
        }
        Features outputs;
        if (!name.empty()) {
            outputs[name] = MLFeatureValue::make(latent);
        }
        return std::make_shared<MLDictionaryFeatureProvider>(std::move(outputs));
    });
}

PocketTtsConstantsBundle designedConstants()
{
    return PocketTtsConstantsLoader::load(test::designedPocketModels("pack 6 gpu"));
}

std::vector<std::int64_t> indices(std::vector<AudioFrame> const& frames)
{
    std::vector<std::int64_t> result;
    for (auto const& frame : frames) {
        result.push_back(frame.frameIndex);
    }
    return result;
}

std::vector<std::int64_t> range(std::int64_t count)
{
    std::vector<std::int64_t> result(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
        result[static_cast<std::size_t>(i)] = i;
    }
    return result;
}

// The frame must hold at least 32 samples; the iterator arithmetic does not check it.
std::vector<float> latentOf(AudioFrame const& frame) { return { frame.samples.begin(), frame.samples.begin() + 32 }; }

struct Spoken {
    std::vector<AudioFrame> frames;
    std::string error; // the text of the error the stream ended with
};

// Reads until next() gives an empty optional or throws. Frames received before an error stay in
// the result, so a test can check both the frames and the error text. The session is held by
// reference and must live until the task ends; the callers wait for it in the same scope.
lumora::Task<Spoken> readSession(PocketTtsSession& session)
{
    Spoken spoken;
    try {
        while (auto frame = co_await session.frames().next()) {
            spoken.frames.push_back(std::move(*frame));
        }
    } catch (std::exception const& error) {
        spoken.error = error.what();
    }
    co_return spoken;
}

class PocketSession : public testing::Test {
protected:
    // Builds a one-layer classic session from the fixture's current members and starts it, so
    // step.model, flow and maxTokensPerChunk must be set before the call. The script inside step
    // is read at each model call and may still be changed between runs.
    std::shared_ptr<PocketTtsSession> session(float temperature = 0, std::uint64_t seed = 1, float voicePosition = 0,
        std::function<void(PocketTtsSession::Classic&)> adjust = {})
    {
        PocketTtsSession::Common common(constants);
        common.mimiModel = scriptedMimi();
        common.mimiKeys.audioOutput = "audio";
        common.bosEmb = PocketTtsSynthesizer::makeBosEmbedding(constants.bosEmbedding);
        common.temperature = temperature;
        common.seed = seed;
        common.maxTokensPerChunk = maxTokensPerChunk;
        PocketTtsSession::Classic classic;
        classic.condModel = MLModel::scriptedForTesting({}, [](MLFeatureProvider const& input, auto const&, auto) {
            return std::make_shared<MLDictionaryFeatureProvider>(passCache(input));
        });
        // One model serves both conditioning paths, since passCache() handles a call with
        // valid_len as well as one without.
        classic.condPrefillModel = classic.condModel;
        classic.stepModel = step.model;
        classic.flowModel = flow;
        classic.condLayerKeys = oneLayerKeys(false);
        classic.flowlmLayerKeys = oneLayerKeys(true);
        // One layer, to match the one-layer keys above. voicePosition is where the voice ends in
        // the cache: the text is conditioned from there, and the rows left up to 512 are what a
        // chunk can use.
        auto voice = PocketTtsSynthesizer::emptyKVCacheState(1, false);
        voice.positions[0]->setValue(0, voicePosition);
        classic.voiceKVSnapshot = std::move(voice);
        // Runs after the defaults are in place, so a test can replace or take away a part before
        // the session sees it.
        if (adjust) {
            adjust(classic);
        }
        auto made = PocketTtsSession::classic(std::move(common), std::move(classic), pool);
        made->start();
        return made;
    }

    Spoken speak(std::vector<std::string> const& texts, float temperature = 0, std::uint64_t seed = 1)
    {
        auto made = session(temperature, seed);
        for (auto const& text : texts) {
            made->enqueue(text);
        }
        // Without finish() the session would keep waiting for texts and the read below would not
        // return.
        made->finish();
        return syncWait(readSession(*made));
    }

    bool loggedOnce(std::string const& line) const
    {
        auto const lines = sink->messages();
        // Compares whole messages, not substrings, and fails on a repeated line as well as on a
        // missing one.
        return std::count(lines.begin(), lines.end(), line) == 1;
    }

    // The sink is declared before the scope that takes it, and both before the constants, so the
    // scope is already in place when the designed pack is loaded.
    std::shared_ptr<lumora::CapturingLogSink> sink = std::make_shared<lumora::CapturingLogSink>();
    lumora::ScopedLogSink logScope { sink };
    lumora::ThreadPool pool { 2 };
    PocketTtsConstantsBundle constants = designedConstants();
    ScriptedStep step;
    std::shared_ptr<MLModel> flow = scriptedFlow();
    int maxTokensPerChunk = 50;
};

// When the first logit above -4.0 comes at step e, the last frame is e + 1 + pad, which makes e +
// pad + 2 frames, unless the budget ends first. At step 7 with pad 3 that is 7 + 3 + 2 = 12
// frames; at step 10 with pad 1 it is 13.
TEST_F(PocketSession, TheEndOfSpeechRuleKeepsItsPadFramesAndNeverPassesTheBudget)
{
    // "hi" is short (pad 3, budget 37 frames), five words are long (pad 1, budget 87).
    std::string const shortText = "hi";
    std::string const longText = "one two three four five";
    struct Row {
        char const* name;
        std::string text;
        std::function<float(int)> logit;
        std::int64_t frames;
    };
    // Gives -3.9, just above the threshold, from eosCall onwards and `before` until then.
    auto const at
        = [](int eosCall, float before = -10.0F) { return [=](int call) { return call >= eosCall ? -3.9F : before; }; };
    // For the end at 35 the rule would give 35 + 3 + 2 = 40 frames, so the budget of 37 decides.
    // In the last row the logit falls back to -10 after call 7 and the count is still 12: a later
    // low logit does not take the end back.
    Row const rows[] = {
        { "never: the whole budget", shortText, [](int) { return -10.0F; }, 37 },
        { "exactly -4.0 is not the end", shortText, [](int) { return -4.0F; }, 37 },
        { "NaN is not the end", shortText, [](int) { return nanLogit; }, 37 },
        { "at 7, pad 3: frames 0 to 11", shortText, at(7), 12 },
        { "at 7, pad 1: frames 0 to 9", longText, at(7), 10 },
        { "at 10, pad 1: frames 0 to 12", longText, at(10), 13 },
        { "at 10, pad 3: frames 0 to 14", shortText, at(10), 15 },
        { "NaN before, at 9, pad 3", shortText, at(9, nanLogit), 14 },
        { "late at 35, the budget ends first", shortText, at(35), 37 },
        { "only the first logit counts", shortText, [](int call) { return call == 7 ? -3.0F : -10.0F; }, 12 },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        // The logit scripts work on call numbers, so each row has to start again from call 0.
        step.calls = 0;
        step.logit = row.logit;
        auto const spoken = speak({ row.text });
        EXPECT_EQ(spoken.error, "");
        EXPECT_EQ(indices(spoken.frames), range(row.frames));
        for (auto const& frame : spoken.frames) {
            EXPECT_EQ(frame.samples.size(), 1920U);
            EXPECT_EQ(frame.chunkIndex, 0);
            EXPECT_EQ(frame.chunkCount, 1);
            EXPECT_EQ(frame.utteranceIndex, 0);
        }
    }
}

TEST_F(PocketSession, TextsGiveTheirFramesInOrderWithChunkAndUtteranceIndices)
{
    step.logit = [](int call) { return call % 4 == 0 ? -3.0F : -10.0F; }; // every chunk ends at its first step
    maxTokensPerChunk = 12;
    auto const spoken = speak({ " \n\t ", "Hi there.", "   ", "The first one. And then the second one." });
    ASSERT_EQ(spoken.error, "");
    // The blanks give no frame and keep the index; the long text comes in chunks whose frames restart at 0.
    std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t>> seen;
    for (auto const& frame : spoken.frames) {
        // With the utterance first, then the chunk, then the frame, plain tuple order is the order
        // of speech, and is_sorted() below checks all three at once. The chunk count sits in
        // between but is the same within an utterance.
        seen.emplace_back(*frame.utteranceIndex, frame.chunkIndex, frame.chunkCount, frame.frameIndex);
    }
    ASSERT_FALSE(seen.empty());
    // "Hi there." has utterance index 0 although a blank text was enqueued before it.
    EXPECT_EQ(seen.front(), std::make_tuple(0, 0, 1, 0));
    auto const chunks = std::get<2>(seen.back());
    EXPECT_GE(chunks, 2);
    for (std::int64_t chunk = 0; chunk < chunks; ++chunk) {
        // Frame 0 of each chunk must be present, so a chunk that was skipped is noticed even
        // though the remaining frames would still be sorted.
        EXPECT_NE(std::find(seen.begin(), seen.end(), std::make_tuple(1, chunk, chunks, 0)), seen.end()) << chunk;
    }
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_TRUE(loggedOnce("Session enqueued 'Hi there.', 1 chunk(s)"));
}

TEST_F(PocketSession, EmojiAndTenThousandWordsAreSpokenChunkByChunk)
{
    step.logit = [](int) { return 10.0F; }; // every chunk ends after its pad frames
    std::string words;
    // A full stop after each twelfth word gives 833 sentences and four words left over, so the
    // text has sentence ends to split at and also a tail without one.
    for (int i = 0; i < 10000; ++i) {
        words += (i % 12 == 11) ? "word. " : "word ";
    }
    auto const spoken = speak({ "🙂🙂 🎉", words });
    ASSERT_EQ(spoken.error, "");
    ASSERT_FALSE(spoken.frames.empty());
    // The text made of emoji alone is not treated as blank: it gives frames and takes index 0.
    EXPECT_EQ(spoken.frames.front().utteranceIndex, 0);
    auto const& last = spoken.frames.back();
    EXPECT_EQ(last.utteranceIndex, 1);
    EXPECT_GT(last.chunkCount, 100);
    // Every chunk of the long text gave its frames, in order.
    std::int64_t expectedChunk = 0;
    for (auto const& frame : spoken.frames) {
        if (frame.utteranceIndex == 1 && frame.frameIndex == 0) {
            // The counter moves once per first frame. Comparing it with chunkCount after the loop
            // catches chunks missing at the end, which the comparison in here cannot see.
            EXPECT_EQ(frame.chunkIndex, expectedChunk++);
        }
    }
    EXPECT_EQ(expectedChunk, last.chunkCount);
}

TEST_F(PocketSession, FinishAloneEndsTheFramesAndLateTextsAreNeverSpoken)
{
    struct Row {
        char const* name;
        std::function<void(PocketTtsSession&)> end;
    };
    // Both ways of ending come before the text is enqueued, so the session has nothing queued when
    // it ends. The step count is not reset between the rows, as it has to stay 0 through both.
    Row const rows[] = {
        { "finish", [](PocketTtsSession& s) { s.finish(); } },
        { "cancel", [](PocketTtsSession& s) { syncWait(s.cancel()); } },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        auto made = session();
        row.end(*made);
        made->enqueue("too late");
        auto const spoken = syncWait(readSession(*made));
        EXPECT_EQ(spoken.error, "");
        EXPECT_TRUE(spoken.frames.empty());
        EXPECT_EQ(step.calls, 0);
    }
}

TEST_F(PocketSession, CancelDuringAChunkLetsTheStepInProgressYieldThenEndsNormally)
{
    // Calls 0 to 4 give their frames and call 5 blocks inside the model, where the cancel is to
    // arrive.
    step.holdAt = 5;
    auto made = session();
    made->enqueue("one two three four five");
    made->enqueue("never spoken");
    step.waitHeld();
    // The request must return while the step is still held, because release() comes after it on
    // this same thread. The cancel() that is waited for follows the release.
    made->requestCancel();
    step.release();
    syncWait(made->cancel());
    auto const spoken = syncWait(readSession(*made));
    EXPECT_EQ(spoken.error, "");
    // Frames 0 to 5 include the one from the held step. The six calls show that neither a further
    // step nor the second text was started.
    EXPECT_EQ(indices(spoken.frames), range(6));
    EXPECT_EQ(step.calls, 6);
}

TEST_F(PocketSession, AReaderThatIsCancelledCancelsTheSession)
{
    auto made = session();
    std::promise<void> waiting;
    // The session and the promise are parameters rather than captures: the lambda is a temporary
    // that is gone after this statement, while the coroutine still runs. The references stay valid
    // because both objects are locals of the test.
    auto reader = lumora::spawn(pool, [](PocketTtsSession& s, std::promise<void>& started) -> lumora::Task<void> {
        started.set_value();
        while (co_await s.frames().next()) { }
    }(*made, waiting));
    // Shows that the reader has begun, not that it is already suspended in next(), so the
    // cancellation may arrive on either side of that point.
    waiting.get_future().wait();
    reader.cancel();
    // Ends without finish() or cancel(): the reader's going away ended the text stream.
    syncWait(made->finished());
    made->enqueue("hello");
    EXPECT_EQ(step.calls, 0);
}

TEST_F(PocketSession, DroppingASynthesisStreamStopsBeforeTheNextStepWithoutAnError)
{
    step.holdAt = 2;
    auto made = session();
    made->enqueue("one two three four five");
    made->finish();
    // The stream is a second holder of the session next to `made`, which is why the session can
    // still be read after the stream is dropped.
    std::optional<PocketTtsSynthesizer::FrameStream> stream(made);
    EXPECT_EQ(stream->nextBlocking()->frameIndex, 0);
    step.waitHeld();
    // Dropped while call 2 is held, so the session learns of it inside a step. That step may
    // complete, but call 3 must not start, which leaves three calls.
    stream.reset();
    step.release();
    syncWait(made->finished());
    EXPECT_EQ(step.calls, 3);
    auto const rest = syncWait(readSession(*made));
    EXPECT_EQ(rest.error, "");
    // Frame 0 was taken through the stream, so at most frames 1 and 2 remain.
    EXPECT_LE(rest.frames.size(), 2U);
}

TEST_F(PocketSession, AFailingStepEndsTheFramesWithItsErrorAfterTheEarlierOnes)
{
    // Calls 0 to 3 give frames and call 4 throws. With the failing call counted, a total of 5 also
    // proves that "world" was never begun.
    step.failAt = 4;
    auto made = session();
    made->enqueue("hello");
    made->enqueue("world");
    made->finish();
    auto const spoken = syncWait(readSession(*made));
    EXPECT_EQ(indices(spoken.frames), range(4));
    // Searches for the text instead of comparing it whole, so words the session puts around the
    // model's message do not matter.
    EXPECT_NE(spoken.error.find("flow step failed at call 4"), std::string::npos) << spoken.error;
    made->enqueue("later");
    syncWait(made->finished());
    EXPECT_EQ(step.calls, 5);
}

TEST_F(PocketSession, AClassicSessionWithoutAModelEndsAtItsFirstChunk)
{
    // The model is removed before the session is made, yet session() succeeds: the error comes out
    // of the frame stream once a text is processed.
    auto made = session(0, 1, 0, [](PocketTtsSession::Classic& classic) { classic.flowModel = nullptr; });
    made->enqueue("hello");
    made->finish();
    auto const spoken = syncWait(readSession(*made));
    EXPECT_TRUE(spoken.frames.empty());
    EXPECT_EQ(spoken.error, "Processing failed: PocketTTS session misconfigured: IO models missing");
}

TEST_F(PocketSession, AChunkStopsWhenItsCacheIsFullKeepingItsFrames)
{
    // The voice ends at 490; "hi" conditions a row per token, then each step writes one until 512.
    auto made = session(0, 1, 490);
    made->enqueue("hi");
    made->enqueue("hi");
    made->finish();
    auto const spoken = syncWait(readSession(*made));
    EXPECT_EQ(spoken.error, "");
    // The session speaks "hi" as this prepared form, with leading spaces, a capital and a full
    // stop, so the tokens are counted on that and not on the text that was enqueued.
    auto const tokens = static_cast<std::int64_t>(constants.tokenizer.encode("        Hi.").size());
    // 22 rows are free after the voice and the tokens take some of them. What is left is below the
    // budget of 37 frames, so the cache limit is what stops the chunk.
    auto const perChunk = 512 - 490 - tokens;
    ASSERT_GT(perChunk, 0);
    // Both texts give the same number of frames, so the second one starts again from the voice at
    // 490 and not from the full cache of the first.
    ASSERT_EQ(spoken.frames.size(), static_cast<std::size_t>(2 * perChunk));
    EXPECT_EQ(spoken.frames.back().utteranceIndex, 1);
    auto const lines = sink->messages();
    // The line appears twice because each text has its own chunk 0. The steps before it were
    // numbered from 0, so the first one without room has the number perChunk.
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                  "Session chunk 0 reached the cache capacity 512 at step " + std::to_string(perChunk)),
        2);
}

TEST_F(PocketSession, TheSeedFixesTheNoiseAndTemperatureZeroHasNone)
{
    auto const latents = [&](float temperature, std::uint64_t seed) {
        // The latents contain the call number, so without the reset two runs with the same seed
        // would differ.
        step.calls = 0;
        std::vector<std::vector<float>> result;
        for (auto const& frame : speak({ "hi" }, temperature, seed).frames) {
            result.push_back(latentOf(frame));
        }
        return result;
    };
    // With 0 this covers both ends of the seed range.
    auto const max = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(latents(0.7F, 42), latents(0.7F, 42));
    EXPECT_NE(latents(0.7F, 42), latents(0.7F, 43));
    auto const still = latents(0, 0);
    EXPECT_EQ(still, latents(0, max));
    for (std::size_t frame = 0; frame < still.size(); ++frame) {
        // Without noise the latent is the step's number alone: frame 2 is 32 values of exactly 2.
        EXPECT_EQ(still[frame], std::vector<float>(32, static_cast<float>(frame))) << frame;
    }
}

// Runs the Python script and parses its output, one line per frame with the values separated by
// white space. The pipe is closed by its deleter on every way out.
std::vector<std::vector<float>> referenceNoise(std::uint64_t seed, float temperature, int frames)
{
    auto const script = lumora::test::sourceTree() / "tests/engine/tts/pocket/pocket_noise.py";
    // The quotes keep a path with spaces in one piece. std::to_string() writes six decimals, so
    // 0.7F reaches the script as 0.700000 and not as the nearest float.
    auto const command = "/usr/bin/python3 '" + script.string() + "' " + std::to_string(seed) + " "
        + std::to_string(temperature) + " " + std::to_string(frames);
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string text;
    char buffer[4096];
    while (auto const read = std::fread(buffer, 1, sizeof buffer, pipe.get())) {
        text.append(buffer, read);
    }
    std::vector<std::vector<float>> rows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream values(line);
        rows.emplace_back(std::istream_iterator<float>(values), std::istream_iterator<float>());
    }
    return rows;
}

TEST_F(PocketSession, TheDesignedFlowDecoderGetsTheReferenceNoise)
{
    // Set before speak(), which hands the flow to a new session. The step model stays scripted, so
    // the frame number can be subtracted from the latent to leave the noise.
    flow = MLModel::load(test::designedPocketModels("pack 6 gpu") / "flow_decoder_fused.mlmodelc");
    for (std::uint64_t seed : { std::uint64_t { 0 }, std::uint64_t { 7 }, std::numeric_limits<std::uint64_t>::max() }) {
        SCOPED_TRACE(seed);
        step.calls = 0;
        auto const spoken = speak({ "hi" }, 0.7F, seed);
        auto const reference = referenceNoise(seed, 0.7F, static_cast<int>(spoken.frames.size()));
        ASSERT_EQ(reference.size(), spoken.frames.size());
        for (std::size_t frame = 0; frame < spoken.frames.size(); ++frame) {
            auto const latent = latentOf(spoken.frames[frame]);
            for (std::size_t k = 0; k < 32; ++k) {
                // The tolerance allows for the frame number being added in float32. The last frame
                // is 36, and floats between 32 and 64 are 2^-18 apart, so rounding can move a
                // value by about 1.9e-6, just under the limit.
                ASSERT_NEAR(latent[k] - static_cast<float>(frame), reference[frame][k], 2e-6)
                    << "frame " << frame << " value " << k;
            }
        }
    }
}

// A successful row expects an empty error text. An output under another name is accepted when it
// is the only one, while a missing or short output must fail with the exact message.
TEST(PocketFlowDecoder, TheLatentIsReadByItsTypeAndAShortOneFails)
{
    struct Row {
        char const* name;
        std::shared_ptr<MLModel> model;
        std::string error;
    };
    Row const rows[] = {
        { "float32", scriptedFlow(), "" },
        { "float64", scriptedFlow("latent_final", MLMultiArrayDataType::float64), "" },
        { "float16", scriptedFlow("latent_final", MLMultiArrayDataType::float16), "" },
        { "another name: its one output", scriptedFlow("output_0"), "" },
        { "no output", scriptedFlow(""), "Missing fused flow decoder latent_final output" },
        { "16 values", scriptedFlow("latent_final", MLMultiArrayDataType::float32, 16),
            "Fused flow decoder latent_final output has 16 values, expected 32" },
    };
    // 3.5 is exact in half, single and double precision, so the three element types can be held to
    // the same equality.
    auto const out = valueArray({ 1, 1, 1024 }, 3.5F);
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        SeededRNG rng(9);
        auto const before = rng.state();
        std::vector<float> latent;
        // The last argument is temperature 0, which makes the noise zero and leaves the latent
        // equal to the transformer output.
        auto const error = test::pocketProcessingFailure(
            [&] { latent = syncWait(PocketTtsSynthesizer::runFlowDecoder(out, row.model, rng, 0)); });
        EXPECT_EQ(error, row.error);
        if (row.error.empty()) {
            EXPECT_EQ(latent, std::vector<float>(32, 3.5F));
        }
        // This holds for the failing rows too: the noise is drawn before the output is judged, so
        // a failed call still moves the generator on.
        EXPECT_NE(rng.state(), before); // 64 draws at least, whatever the temperature
    }
}

TEST(PocketFlowDecoder, TheTensorBuildersHoldTheirValues)
{
    // Forty values, 1 to 40, are more than the builders need. Element 31 being 32 and the shapes
    // ending in 32 show that the surplus is cut off.
    std::vector<float> values(40);
    std::iota(values.begin(), values.end(), 1.0F);
    auto const sequence = PocketTtsSynthesizer::makeBosSequence(values);
    EXPECT_EQ(sequence->shape(), (std::vector<std::int64_t> { 1, 1, 32 }));
    EXPECT_EQ(sequence->value(31), 32);
    auto const empty = PocketTtsSynthesizer::makeNaNSequence();
    EXPECT_TRUE(std::isnan(empty->value(0)) && std::isnan(empty->value(31)));
    auto const bos = PocketTtsSynthesizer::makeBosEmbedding(values);
    EXPECT_EQ(bos->shape(), (std::vector<std::int64_t> { 32 }));
    EXPECT_EQ(bos->value(0), 1);
}

} // namespace
} // namespace velquor
