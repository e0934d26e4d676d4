/*
 * Drives the end-of-utterance recogniser with test models that hear chosen tones as chosen tokens,
 * so a test can place a word at an exact sample. Audio is buffered, cut into overlapping windows
 * and decoded, and each finished window moves the buffer, caches, counters and text forward
 * together. The tests observe this through timestamps, callbacks, log lines and the size of the
 * debug dump, which tells how many windows ran. A subclass records model loads and caches and can
 * make one model call fail. The last part runs the shared conformance suite on the same models.
 */
#include "engine/asr/streaming/StreamingEouAsrManager.hpp"
#include "engine/EouTestModels.hpp"
#include "engine/HubFixture.hpp"
#include "engine/RnntTestModels.hpp"
#include "engine/StreamingAsrManagerConformance.hpp"
#include "engine/asr/ASRError.hpp"
#include "platform/coreml/MLModelError.hpp"
#include "platform/json/JsonDecodeError.hpp"
#include "runtime/SyncWait.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

namespace velquor::streaming_eou_test {
namespace {

using lumora::syncWait;
using lumora::coreml::MLModel;
using lumora::coreml::MLModelConfiguration;
using test::EouTestModels;
using test::readFile;
using test::ToneStream;
using test::writeFile;

// Token ids that double as tone names: tone(cat, 640) is audio the test models decode as id 101.
constexpr std::int64_t the = 100, cat = 101, sat = 102, on = 103, eouToken = 1024;

// The recogniser with its model loads watched: the file names it loaded, element 0 of the channel and time caches
// each encoder prediction was given, and faults placed at a chosen encoder or joint call.
class WatchedRecogniser : public StreamingEouAsrManager {
public:
    using StreamingEouAsrManager::StreamingEouAsrManager;

    // Filled before the load is tried, so a model whose load fails is listed too.
    std::vector<std::string> loaded;
    // Recorded before the hook and the fault, so a failed attempt leaves an entry as well and its
    // retry shows up as a repeated pair.
    std::vector<std::pair<double, double>> cachesSeen; // channel, time
    int failEncoderCall = 0; // 1-based; 0: never
    int failJointCall = 0;
    std::function<void(int call)> beforeEncoderCall; // runs on the predicting thread
    bool cachesFail = false;

protected:
    // Lets a test load normally and then set cachesFail, so that only the re-creation during
    // reset() fails.
    Caches initializeCaches() const override
    {
        if (cachesFail) {
            throw std::bad_alloc();
        }
        return StreamingEouAsrManager::initializeCaches();
    }

    std::shared_ptr<MLModel> loadModel(
        std::filesystem::path const& path, MLModelConfiguration const& configuration) override
    {
        loaded.push_back(path.filename().string());
        auto model = StreamingEouAsrManager::loadModel(path, configuration);
        auto const name = path.filename().string();
        if (name == "streaming_encoder.mlmodelc") {
            // The closure owns the counter, so copies of the closure share it and each newly
            // loaded encoder counts from 1 again.
            auto calls = std::make_shared<int>(0);
            return MLModel::scriptedForTesting(model->modelDescription(),
                [this, model, calls](lumora::coreml::MLFeatureProvider const& input,
                    lumora::coreml::MLPredictionOptions const& options, std::stop_token stopToken) {
                    cachesSeen.emplace_back(input.featureValue("cache_last_channel")->multiArrayValue()->value(0),
                        input.featureValue("cache_last_time")->multiArrayValue()->value(0));
                    ++*calls;
                    if (beforeEncoderCall) {
                        beforeEncoderCall(*calls);
                    }
                    // An exact match makes the fault happen once: with failEncoderCall at 2 the
                    // retry is call 3 and reaches the real model.
                    if (*calls == failEncoderCall) {
                        throw std::runtime_error("encoder fault");
                    }
                    return model->prediction(input, options, nullptr, stopToken);
                });
        }
        if (name == "joint_decision.mlmodelc") {
            // Only the separate joint model is wrapped. When the fused model does the decoding,
            // failJointCall has no effect on it.
            return test::CountingModel::around(model, [this](int call) {
                if (call == failJointCall) {
                    throw std::runtime_error("joint fault");
                }
            }).model;
        }
        return model;
    }
};

class StreamingEouTest : public test::HubTest {
protected:
    // Debug defaults to true because windows() counts through the debug features.
    std::unique_ptr<WatchedRecogniser> make(StreamingChunkSize size, std::int64_t debounce = 1280, bool debug = true)
    {
        return std::make_unique<WatchedRecogniser>(MLModelConfiguration {}, size, debounce, debug);
    }

    // An empty path selects the shared model folder for the size; another path is taken as the
    // model folder itself, not as a base folder.
    std::unique_ptr<WatchedRecogniser> loaded(
        StreamingChunkSize size, std::int64_t debounce = 1280, std::filesystem::path const& from = {})
    {
        auto recogniser = make(size, debounce);
        syncWait(recogniser->loadModels(from.empty() ? EouTestModels::shared().modelFolder(size) : from));
        return recogniser;
    }

    // Windows processed so far, told by the debug features they left.
    std::int64_t windows(StreamingEouAsrManager& recogniser)
    {
        auto const file = folder.path() / "dump.json";
        recogniser.saveDebugFeatures(file);
        auto const dump = nlohmann::json::parse(readFile(file));
        // Each window leaves 128 values per mel frame. At 160ms that is 128 x 17 = 2176, so a dump
        // of 4352 values means 2 windows. reset() brings the count back to 0.
        return dump.at("count").get<std::int64_t>() / (128 * melFrames(recogniser.chunkSize()));
    }

    // A copy of the 160ms model folder with `encoderVariant` as its encoder and `vocabulary` (when given) as its
    // "vocab.json".
    std::filesystem::path variantFolder(std::string const& encoderVariant, std::string const& vocabulary = {})
    {
        // The counter gives each call its own folder, so a test may ask for the same variant
        // repeatedly and alter one copy without touching the others or the shared models.
        auto const target = folder.path() / ("variant-" + encoderVariant + std::to_string(++variants_));
        std::filesystem::copy(EouTestModels::shared().modelFolder(StreamingChunkSize::ms160), target,
            std::filesystem::copy_options::recursive);
        if (!encoderVariant.empty()) {
            // The old encoder has to go first: a recursive copy without an overwrite option fails
            // on files that already exist.
            std::filesystem::remove_all(target / "streaming_encoder.mlmodelc");
            std::filesystem::copy(EouTestModels::shared().variant(encoderVariant),
                target / "streaming_encoder.mlmodelc", std::filesystem::copy_options::recursive);
        }
        if (!vocabulary.empty()) {
            writeFile(target / "vocab.json", vocabulary);
        }
        return target;
    }

    // Matches a complete line, not a part of one.
    bool logged(std::string const& line) const
    {
        auto const lines = logLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

private:
    int variants_ = 0;
};

// Waits until the windows are done, so callbacks and text can be checked right after it returns.
// An error from processing comes out of this call.
void feed(StreamingEouAsrManager& recogniser, ToneStream const& stream)
{
    recogniser.appendAudio(*stream.buffer());
    syncWait(recogniser.processBufferedAudio());
}

void feedSilence(StreamingEouAsrManager& recogniser, std::size_t samples)
{
    feed(recogniser, ToneStream().silence(samples));
}

// With at least one chunk buffered, the windows number 1 + (samples - chunk) / shift, rounded
// down, and each removes one shift. For 20320 samples at 320ms that is 1 + 10240 / 5120 = 3,
// leaving 20320 - 15360 = 4960.
TEST_F(StreamingEouTest, WholeWindowsAreProcessedAndTheirOverlapStaysBuffered)
{
    struct Row {
        char const* name;
        StreamingChunkSize size;
        std::size_t samples;
        std::int64_t windows;
        std::size_t left;
    };
    Row const rows[] = {
        { "one sample short of a window", StreamingChunkSize::ms160, 2559, 0, 2559 },
        { "one window leaves half of it", StreamingChunkSize::ms160, 2560, 1, 1280 },
        { "three windows of 320ms", StreamingChunkSize::ms320, 20320, 3, 4960 },
        { "two windows of 320ms", StreamingChunkSize::ms320, 20160, 2, 9920 },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        auto recogniser = loaded(row.size);
        EXPECT_EQ(syncWait(recogniser->process(*ToneStream().silence(row.samples).buffer())), "");
        EXPECT_EQ(windows(*recogniser), row.windows);
        // What is left shows in how much more makes the next window.
        auto const chunk = static_cast<std::size_t>(chunkSamples(row.size));
        // Stops one sample short of the next window, so both an extra and a missing leftover
        // sample would be noticed. With 9920 left of 10080, this feeds 159 and then 1.
        feedSilence(*recogniser, chunk - row.left - 1);
        EXPECT_EQ(windows(*recogniser), row.windows);
        feedSilence(*recogniser, 1);
        EXPECT_EQ(windows(*recogniser), row.windows + 1);
    }
}

TEST_F(StreamingEouTest, TokenTimestampsCountTheDecodedFramesOfEveryWindow)
{
    // 160ms windows decode two 40 ms frames each: the first window gives 0 or 40, the second 80 or 120.
    for (std::int64_t frame = 0; frame < 4; ++frame) {
        SCOPED_TRACE(frame);
        auto recogniser = loaded(StreamingChunkSize::ms160);
        // A 40 ms frame is 640 samples, so frame 3 starts at sample 1920 and is expected at 120
        // ms. The tone covers two frames but must give a single token.
        auto const start = static_cast<std::size_t>(frame) * 640;
        feed(*recogniser, ToneStream().silence(start).tone(cat, 1280).silence(5120 - start - 1280));
        EXPECT_EQ(recogniser->getTokenTimestampsMs(), std::vector<std::int64_t> { frame * 40 });
        EXPECT_EQ(recogniser->getRawTokenStrings(), std::vector<std::string> { "\u2581cat" });
        EXPECT_EQ(recogniser->getPartialTranscript(), "cat");
    }
}

// The first candidate is stamped at the end of its window, and confirmation needs a window whose
// end is at least the debounce later. At 160ms windows advance 80 ms: 80 + 1280 = 1360, the end of
// window 17. At 320ms it is 320 + 1280 = 1600, the end of window 5.
TEST_F(StreamingEouTest, AnEndOfUtteranceIsConfirmedOnceAfterTheDebounceAndStaysLatchedUntilReset)
{
    struct Row {
        char const* name;
        StreamingChunkSize size;
        std::int64_t debounce;
        std::int64_t silentWindowsBefore; // end-of-utterance windows that do not yet confirm
        std::int64_t confirmedAtMs;
    };
    Row const rows[] = {
        { "the 17th 160ms window", StreamingChunkSize::ms160, 1280, 16, 1360 },
        { "the 5th 320ms window", StreamingChunkSize::ms320, 1280, 4, 1600 },
        { "the 2nd 1280ms window", StreamingChunkSize::ms1280, 1280, 1, 2560 },
        { "no debounce: the candidate itself", StreamingChunkSize::ms160, 0, 0, 80 },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        auto recogniser = loaded(row.size, row.debounce);
        std::mutex mutex;
        int calls = 0;
        recogniser->setEouCallback([&](std::string const&) {
            std::lock_guard const lock(mutex);
            ++calls;
        });
        auto const chunk = static_cast<std::size_t>(chunkSamples(row.size));
        auto const shift = static_cast<std::size_t>(shiftSamples(row.size));
        auto const endTone = [&](std::size_t samples) { feed(*recogniser, ToneStream().tone(eouToken, samples)); };
        if (row.silentWindowsBefore > 0) {
            // Makes exactly silentWindowsBefore windows, as the first needs a chunk and each later
            // one a shift: 2560 + 15 x 1280 samples are 16 windows. The next shift then completes
            // the confirming one.
            endTone(chunk + static_cast<std::size_t>(row.silentWindowsBefore - 1) * shift);
            EXPECT_EQ(calls, 0);
            EXPECT_FALSE(recogniser->eouDetected());
            endTone(shift);
        } else {
            endTone(chunk);
        }
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(recogniser->eouDetected());
        EXPECT_EQ(recogniser->getEouTimestampsMs(), std::vector<std::int64_t> { row.confirmedAtMs });

        // More end tone in the same stream must not fire again, and finish() must use up what is
        // buffered. The following feed therefore starts from an empty buffer and makes four
        // windows of its own.
        endTone(3 * shift);
        EXPECT_EQ(syncWait(recogniser->finish()), "");
        endTone(chunk + 3 * shift);
        EXPECT_EQ(calls, 1) << "finish() does not re-arm";
        EXPECT_TRUE(recogniser->getEouTimestampsMs().empty());

        syncWait(recogniser->reset());
        EXPECT_FALSE(recogniser->eouDetected());
        // Makes one window more than silentWindowsBefore. The same timestamp as at first is
        // expected because reset() also starts the time count at zero.
        endTone(chunk + static_cast<std::size_t>(row.silentWindowsBefore) * shift);
        EXPECT_EQ(calls, 2) << "reset() re-arms";
        EXPECT_EQ(recogniser->getEouTimestampsMs(), std::vector<std::int64_t> { row.confirmedAtMs });
    }
}

TEST_F(StreamingEouTest, AWindowWithWordsAndTheEndTokenStartsTheDebounceAgain)
{
    auto recogniser = loaded(StreamingChunkSize::ms1280);
    // Window 0 the end tone; window 1 a word, then the end tone; windows 2 and 3 the end tone.
    ToneStream stream;
    // Adds up to four windows of 20480 samples; at this size chunk and shift are equal, so they do
    // not overlap. The word in window 1 drops the candidate stamped 1280. Window 2 sets a new one
    // at 3840, and window 3 ends at 5120, exactly 1280 later.
    stream.tone(eouToken, 20480).tone(cat, 2560).silence(2560).tone(eouToken, 20480 - 5120).tone(eouToken, 2 * 20480);
    feed(*recogniser, stream);
    EXPECT_EQ(recogniser->getTokenTimestampsMs(), std::vector<std::int64_t> { 1280 });
    // Confirmed by window 3 (a new candidate at window 2), not by window 1 or 2 on the first candidate.
    EXPECT_EQ(recogniser->getEouTimestampsMs(), std::vector<std::int64_t> { 5120 });
}

// In the last row 5120 samples hold three whole windows, which use up 3840. The remaining 1280 are
// padded into a fourth, and that is where "on" is heard.
TEST_F(StreamingEouTest, FinishDecodesEveryBufferedWindowThenThePaddedRest)
{
    struct Row {
        char const* name;
        ToneStream stream;
        std::string text;
        std::int64_t windows;
    };
    Row const rows[] = {
        { "100 samples pad to one window", ToneStream().silence(100), "", 1 },
        { "a short word is heard in the padded window", ToneStream().tone(cat, 1000), "cat", 1 },
        { "three buffered windows and the rest", // one word in the decoded part of each
            ToneStream()
                .tone(the, 640)
                .silence(640)
                .tone(cat, 640)
                .silence(640)
                .tone(sat, 640)
                .silence(640)
                .tone(on, 640)
                .silence(640),
            "the cat sat on", 4 },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        auto recogniser = loaded(StreamingChunkSize::ms160);
        recogniser->appendAudio(*row.stream.buffer());
        EXPECT_EQ(syncWait(recogniser->finish()), row.text);
        EXPECT_EQ(windows(*recogniser), row.windows);
        // finish() hands the text out and clears it along with the timestamps. With an empty
        // buffer the second call must not pad a window out of nothing, so the count stays put.
        EXPECT_EQ(recogniser->getPartialTranscript(), "");
        EXPECT_TRUE(recogniser->getTokenTimestampsMs().empty());
        EXPECT_EQ(syncWait(recogniser->finish()), "") << "nothing is left buffered";
        EXPECT_EQ(windows(*recogniser), row.windows);
    }
}

TEST_F(StreamingEouTest, WithoutAVocabularyThereIsNoTextAndNothingIsHandedOut)
{
    // Nothing is loaded and no audio is appended, so finish() has no window to decode and returns
    // empty text. The conformance suite covers the other case, where buffered audio makes it
    // throw.
    auto recogniser = make(StreamingChunkSize::ms160);
    EXPECT_EQ(syncWait(recogniser->finish()), "");
    EXPECT_EQ(recogniser->getPartialTranscript(), "");
}

TEST_F(StreamingEouTest, AnIdTheVocabularyLacksReadsAsItsNumber)
{
    // The raw string leaves the escape for the JSON parser to decode. The vocabulary has no entry
    // for 101, so that token shows as a number in the raw list but is missing from the text.
    auto recogniser = loaded(StreamingChunkSize::ms160, 1280, variantFolder("", R"({"100": "\u2581the"})"));
    feed(*recogniser, ToneStream().tone(the, 640).silence(640).tone(cat, 640).silence(640 + 1280));
    EXPECT_EQ(recogniser->getRawTokenStrings(), (std::vector<std::string> { "\u2581the", "<id:101>" }));
    EXPECT_EQ(syncWait(recogniser->finish()), "the");
}

TEST_F(StreamingEouTest, InjectedSilenceIsBufferedOnlyForASensibleDuration)
{
    auto recogniser = loaded(StreamingChunkSize::ms160);
    recogniser->injectSilence(0.5);
    EXPECT_EQ(windows(*recogniser), 0) << "nothing is processed yet";
    syncWait(recogniser->processBufferedAudio());
    EXPECT_EQ(windows(*recogniser), 5); // 8000 samples: windows at 0, 1280, ..., 5120, and 1600 left
    (void)syncWait(recogniser->finish());
    // The 1600 samples left over are padded into one more window.
    EXPECT_EQ(windows(*recogniser), 6);

    // Each of these must add nothing at all. finish() would turn even a single buffered sample
    // into a window, so a count of 0 proves the buffer stayed empty.
    for (double const seconds : { -1.0, std::nan(""), std::numeric_limits<double>::infinity(), 3600.5 }) {
        SCOPED_TRACE(seconds);
        auto fresh = loaded(StreamingChunkSize::ms160);
        fresh->injectSilence(seconds);
        (void)syncWait(fresh->finish());
        EXPECT_EQ(windows(*fresh), 0);
    }
}

// One word in each decoded half: window 0 "the"; window 1 "cat" then "sat"; window 2 "on".
ToneStream retryStream()
{
    // These 5120 samples make three windows and leave 1280, which finish() pads into a fourth.
    return ToneStream().tone(the, 640).silence(640).tone(cat, 640).tone(sat, 640).tone(on, 640).silence(640 + 1280);
}

TEST_F(StreamingEouTest, AFailedWindowChangesNothingSoItsRetryRepeatsNothing)
{
    // An undisturbed run supplies the timestamps and text that the interrupted runs must
    // reproduce.
    auto reference = loaded(StreamingChunkSize::ms160);
    feed(*reference, retryStream());
    auto const timestamps = reference->getTokenTimestampsMs();
    auto const text = syncWait(reference->finish());
    ASSERT_EQ(text, "the cat sat on");

    struct Row {
        char const* name;
        int encoderCall;
        int jointCall;
    };
    // Joint calls: window 0 "the", blank, blank (3); window 1 "cat" (4), blank (5), then the fault before "sat".
    Row const rows[] = { { "the encoder of window 1", 2, 0 }, { "the joint after window 1's first word", 0, 6 } };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        auto recogniser = make(StreamingChunkSize::ms160);
        recogniser->failEncoderCall = row.encoderCall;
        recogniser->failJointCall = row.jointCall;
        syncWait(recogniser->loadModels(EouTestModels::shared().modelFolder(StreamingChunkSize::ms160)));
        std::vector<std::string> partials;
        recogniser->setPartialCallback([&](std::string const& partial) { partials.push_back(partial); });
        recogniser->appendAudio(*retryStream().buffer());
        EXPECT_THROW(syncWait(recogniser->processBufferedAudio()), std::runtime_error);
        // Only window 0 shows. "cat" was already decoded in the second row, but a window's words
        // are kept only when the whole window succeeds.
        EXPECT_EQ(recogniser->getPartialTranscript(), "the");
        EXPECT_EQ(windows(*recogniser), 1);
        syncWait(recogniser->processBufferedAudio());
        EXPECT_EQ(recogniser->getTokenTimestampsMs(), timestamps);
        EXPECT_EQ(partials.back(), "the cat sat on");
        EXPECT_EQ(syncWait(recogniser->finish()), text);
        // The retry was given the caches the failed attempt was given: each window's count, once.
        std::vector<double> channels;
        for (auto const& [channel, time] : recogniser->cachesSeen) {
            channels.push_back(channel);
        }
        // Window 0 sees 0, window 1 sees 1 twice because of the retry, window 2 sees 2 and the
        // padded window in finish() sees 3. In the joint row the encoder had succeeded, yet its
        // new caches were not kept.
        EXPECT_EQ(channels, (std::vector<double> { 0, 1, 1, 2, 3 }));
    }
}

TEST_F(StreamingEouTest, AudioAppendedWhileAWindowIsPredictedIsTakenByTheSameLoop)
{
    auto recogniser = make(StreamingChunkSize::ms160);
    syncWait(recogniser->loadModels(EouTestModels::shared().modelFolder(StreamingChunkSize::ms160)));
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    // Blocks the first prediction only. A promise can be set once, so a later call reaching
    // set_value() would throw.
    recogniser->beforeEncoderCall = [&, released](int call) {
        if (call == 1) {
            entered.set_value();
            released.wait();
        }
    };
    recogniser->appendAudio(*ToneStream().tone(the, 640).silence(1920).buffer());
    std::thread worker([&] { syncWait(recogniser->processBufferedAudio()); });
    entered.get_future().wait();
    // The first window is being predicted: the field calls go through, and the new audio joins the loop.
    recogniser->appendAudio(*ToneStream().tone(cat, 640).silence(640 + 1280).buffer());
    // These calls must not wait for the prediction. It is released only further down, so a lock
    // held across it would hang the test here.
    recogniser->setEouDebounceMs(640);
    EXPECT_EQ(recogniser->getPartialTranscript(), "");
    release.set_value();
    worker.join();
    EXPECT_EQ(recogniser->getPartialTranscript(), "the cat");
    // Each append brings 2560 samples. Together they make three windows, all taken by the worker's
    // single processing call.
    EXPECT_EQ(windows(*recogniser), 3);
}

TEST_F(StreamingEouTest, EncoderOutputsDecideWhatTheWindowKeeps)
{
    {
        SCOPED_TRACE("no encoded output: nothing is committed");
        // The error must leave the stream where it was: no window counted, and the audio still
        // buffered, so finish() meets the same failure.
        auto recogniser = loaded(StreamingChunkSize::ms160, 1280, variantFolder("EncoderNoOutput"));
        recogniser->appendAudio(*retryStream().buffer());
        try {
            syncWait(recogniser->processBufferedAudio());
            ADD_FAILURE() << "no error";
        } catch (ASRError const& error) {
            EXPECT_EQ(error.kind(), ASRError::Kind::processingFailed);
            EXPECT_NE(std::string(error.what()).find("Missing encoder output"), std::string::npos) << error.what();
        }
        EXPECT_EQ(windows(*recogniser), 0);
        EXPECT_THROW((void)syncWait(recogniser->finish()), ASRError) << "the window stays buffered";
    }
    {
        SCOPED_TRACE("without a new time cache the old one carries on");
        auto recogniser = loaded(StreamingChunkSize::ms160, 1280, variantFolder("EncoderNoTimeCache"));
        // Three windows. The channel value still counts 0, 1, 2, while the time value stays at its
        // initial 0 because this encoder returns no replacement.
        feedSilence(*recogniser, 5120);
        EXPECT_EQ(recogniser->cachesSeen, (std::vector<std::pair<double, double>> { { 0, 0 }, { 1, 0 }, { 2, 0 } }));
    }
    {
        SCOPED_TRACE("an encoder output of one frame decodes that frame");
        auto recogniser = loaded(StreamingChunkSize::ms160, 1280, variantFolder("EncoderOneFrame"));
        // Only one frame comes back where a 160ms window normally decodes two, so decoding must
        // stop at what the output holds.
        feed(*recogniser, ToneStream().tone(the, 2560));
        EXPECT_EQ(recogniser->getPartialTranscript(), "the");
    }
}

TEST_F(StreamingEouTest, ResetStartsTheCountsAgainWhileFinishLetsThemRunOn)
{
    auto recogniser = loaded(StreamingChunkSize::ms160, 640);
    int partials = 0;
    recogniser->setPartialCallback([&](std::string const&) { ++partials; });
    // The decoder holds its last token across finish(), so the stream goes on with another word.
    auto const word = ToneStream().tone(cat, 640).silence(640 + 1280);
    auto const other = ToneStream().tone(sat, 640).silence(640 + 1280);
    feed(*recogniser, word);
    EXPECT_EQ(recogniser->getTokenTimestampsMs(), std::vector<std::int64_t> { 0 });
    EXPECT_EQ(syncWait(recogniser->finish()), "cat");
    feed(*recogniser, other);
    // The word ran in one window and finish() padded a second, so this word starts in the third,
    // at 2 x 80 = 160 ms.
    EXPECT_EQ(recogniser->getTokenTimestampsMs(), std::vector<std::int64_t> { 160 }) << "finish keeps the counters";

    syncWait(recogniser->reset());
    EXPECT_EQ(recogniser->getPartialTranscript(), "");
    EXPECT_TRUE(recogniser->getRawTokenStrings().empty());
    EXPECT_EQ(windows(*recogniser), 0);
    feed(*recogniser, word);
    EXPECT_EQ(recogniser->getTokenTimestampsMs(), std::vector<std::int64_t> { 0 });
    // One call for each of the three words fed so far. The silent window that finish() padded
    // brought no call.
    EXPECT_EQ(partials, 3) << "the callback stays";
    EXPECT_EQ(recogniser->eouDebounceMs(), 640);

    syncWait(recogniser->cleanup());
    EXPECT_EQ(recogniser->getPartialTranscript(), "");
    // Audio is still accepted after cleanup(); it is the processing that reports the absent
    // models.
    recogniser->appendAudio(*word.buffer());
    EXPECT_THROW(syncWait(recogniser->processBufferedAudio()), ASRError);
    syncWait(recogniser->loadModels(EouTestModels::shared().modelFolder(StreamingChunkSize::ms160)));
    feed(*recogniser, word);
    EXPECT_EQ(partials, 4) << "clean-up keeps the callback";
}

TEST_F(StreamingEouTest, CachesThatCannotBeMadeAgainOnResetAreLeftOutSoTheNextWindowSaysSo)
{
    auto recogniser = loaded(StreamingChunkSize::ms160);
    feed(*recogniser, ToneStream().tone(cat, 640).silence(1920));
    // Set only after a window has run, so real caches exist that a failed reset() could wrongly
    // keep for the next stream.
    recogniser->cachesFail = true;
    EXPECT_NO_THROW(syncWait(recogniser->reset()));
    auto const lines = logLines();
    // Only the start of the line is compared, so the wording of the underlying error does not
    // matter.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
        [](std::string const& line) { return line.rfind("Encoder caches could not be re-created: ", 0) == 0; }));
    recogniser->appendAudio(*ToneStream().tone(cat, 640).silence(1920).buffer());
    try {
        syncWait(recogniser->processBufferedAudio());
        ADD_FAILURE() << "the old stream's caches were used";
    } catch (ASRError const& error) {
        EXPECT_EQ(error.kind(), ASRError::Kind::notInitialized);
    }
    EXPECT_EQ(recogniser->getPartialTranscript(), "");
    recogniser->cachesFail = false;
    // A later reset() that succeeds is enough to recover; the models need not be loaded again.
    syncWait(recogniser->reset());
    feed(*recogniser, ToneStream().tone(cat, 640).silence(1920));
    EXPECT_EQ(recogniser->getPartialTranscript(), "cat");
}

TEST_F(StreamingEouTest, AnyBufferFormatIsTakenAndBrokenSamplesAreSilence)
{
    auto recogniser = loaded(StreamingChunkSize::ms160);
    lumora::audio::AudioFormat const stereo { 44100, 2, lumora::audio::SampleType::float32, false };
    auto const empty = lumora::audio::AudioPCMBuffer::make(stereo, 16);
    // Its frame length was not set, so it must add no audio and raise no error.
    recogniser->appendAudio(*empty);
    feed(*recogniser, ToneStream().tone(cat, 640).silence(1920));
    auto const buffer = ToneStream().tone(sat, 640).silence(1920).buffer();
    // Both samples lie in the silent part after the 640-sample tone. A NaN let through would
    // spread into the window's features and could spoil the word.
    buffer->floatSamples()[1000] = std::nanf("");
    buffer->floatSamples()[1001] = std::numeric_limits<float>::infinity();
    recogniser->appendAudio(*buffer);
    syncWait(recogniser->processBufferedAudio());
    EXPECT_EQ(recogniser->getPartialTranscript(), "cat sat");

    auto const converted = lumora::audio::AudioPCMBuffer::make(stereo, 4410);
    converted->setFrameLength(4410);
    recogniser->appendAudio(*converted);
    (void)syncWait(recogniser->finish());
    // 0.1 s at 44.1 kHz stereo is 1600 samples: with the 1280 left, one window and the padded rest.
    EXPECT_EQ(windows(*recogniser), 5);
}

TEST_F(StreamingEouTest, DisplayNamesShowTheWindowLength)
{
    EXPECT_EQ(make(StreamingChunkSize::ms160)->displayName(), "Parakeet EOU 120M (160ms)");
    // The name shows the window's real length, 630 ms, and not the 320 in the size's name.
    EXPECT_EQ(make(StreamingChunkSize::ms320)->displayName(), "Parakeet EOU 120M (630ms)");
    EXPECT_EQ(make(StreamingChunkSize::ms1280)->displayName(), "Parakeet EOU 120M (1280ms)");
}

// The two-argument loadModels() takes a base folder and looks in parakeet-eou-streaming below it
// for the size's subfolder. The first load must find its copy there without a hub request; the
// second finds none for 320ms and has to fetch it.
TEST_F(StreamingEouTest, ACachedModelFolderLoadsWithoutTheHubAndAMissingOneIsDownloaded)
{
    auto const base = folder.path() / "base";
    std::filesystem::create_directories(base / "parakeet-eou-streaming");
    std::filesystem::copy(EouTestModels::shared().modelFolder(StreamingChunkSize::ms160),
        base / "parakeet-eou-streaming/160ms", std::filesystem::copy_options::recursive);
    auto cached = make(StreamingChunkSize::ms160);
    MLModelConfiguration configuration;
    configuration.threadCount = 2;
    syncWait(cached->loadModels(base, configuration));
    EXPECT_TRUE(hub.requests().empty());
    EXPECT_TRUE(logged("Using cached Parakeet EOU models at " + (base / "parakeet-eou-streaming/160ms").string()));
    EXPECT_EQ(cached->configuration().threadCount, 2);

    test::serveEouRepository(hub, StreamingChunkSize::ms320);
    auto downloaded = make(StreamingChunkSize::ms320);
    syncWait(downloaded->loadModels(base, std::nullopt));
    EXPECT_TRUE(logged("Downloading Parakeet EOU models to " + base.string() + "..."));
    EXPECT_TRUE(std::filesystem::exists(base / "parakeet-eou-streaming/320ms/streaming_encoder.mlmodelc/model.onnx"));
    // These 11360 samples fill one 320ms window of 10080, which is enough to show that the
    // downloaded models work.
    feed(*downloaded, ToneStream().tone(cat, 1280).silence(10080));
    EXPECT_EQ(downloaded->getPartialTranscript(), "cat");
}

TEST_F(StreamingEouTest, TheFusedSwitchTakesOnlyTheValueOneAndAFusedModelThatIsThere)
{
    struct Row {
        char const* name;
        std::optional<std::string> value;
        bool withFused;
        bool fusedLoaded;
        std::optional<std::string> line;
    };
    auto const warning = [&](std::filesystem::path const& at) {
        return "MIRLO_EOU_FUSED=1 set but decoder_joint_decision_fused.mlmodelc not found in " + at.string()
            + "; using reference decoder+joint path";
    };
    std::string const fusedLine = "MIRLO_EOU_FUSED=1: using fused decoder+joint_decision (1 dispatch per RNNT step)";
    Row const rows[] = {
        { "1 with the fused model", "1", true, true, fusedLine },
        { "1 without it", "1", false, false, std::nullopt },
        { "true", "true", true, false, std::nullopt },
        { "01", "01", true, false, std::nullopt },
        { "absent", std::nullopt, true, false, std::nullopt },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        // Drops the lines of the row before, so a message seen now was logged by this load.
        sink->clear();
        // Must come before loading, where the choice of decoder path shows in the model names and
        // the log.
        environment.set(StreamingEouAsrManager::fusedSwitch, row.value);
        auto const at = variantFolder("");
        if (!row.withFused) {
            // Safe for the other rows, as each one works on its own copy of the folder.
            std::filesystem::remove_all(at / StreamingEouAsrManager::fusedModelFile);
        }
        auto recogniser = loaded(StreamingChunkSize::ms160, 1280, at);
        auto const& names = recogniser->loaded;
        EXPECT_EQ(
            std::count(names.begin(), names.end(), StreamingEouAsrManager::fusedModelFile), row.fusedLoaded ? 1 : 0);
        if (row.line) {
            EXPECT_TRUE(logged(*row.line));
        }
        // The warning names the folder, so it is built per row. It must appear only when the
        // switch is exactly "1" and the model is absent; an absent value compares unequal to "1".
        EXPECT_EQ(logged(warning(at)), row.value == "1" && !row.withFused);
        // Whichever path was chosen, the text must be the same.
        feed(*recogniser, ToneStream().tone(the, 640).tone(cat, 640).silence(1280));
        EXPECT_EQ(recogniser->getPartialTranscript(), "the cat");
    }
}

// The two loads fail at different points, one on an unreadable joint model and one on a vocabulary
// that is not JSON. Either way the earlier models and vocabulary must stay in use as a set, which
// the final word checks.
TEST_F(StreamingEouTest, AFailedLoadKeepsTheModelsThatWorked)
{
    auto recogniser = loaded(StreamingChunkSize::ms160);
    auto const misshapen = variantFolder("");
    writeFile(misshapen / "joint_decision.mlmodelc/model.onnx", "not a model");
    EXPECT_THROW(syncWait(recogniser->loadModels(misshapen)), lumora::coreml::MLModelError);
    auto const badVocabulary = variantFolder("", "[not json");
    EXPECT_THROW(syncWait(recogniser->loadModels(badVocabulary)), lumora::json::JsonDecodeError);
    feed(*recogniser, ToneStream().tone(cat, 640).silence(1920));
    EXPECT_EQ(recogniser->getPartialTranscript(), "cat");
}

TEST_F(StreamingEouTest, TheDebugDumpHoldsEveryWindowsFeaturesAndSaysSo)
{
    auto recogniser = loaded(StreamingChunkSize::ms160);
    // 3840 samples are two windows, so 2 x 128 x 17 = 4352 values are expected.
    feedSilence(*recogniser, 3840);
    auto const file = folder.path() / "features.json";
    recogniser->saveDebugFeatures(file);
    auto const dump = nlohmann::json::parse(readFile(file));
    EXPECT_EQ(dump.at("count").get<std::size_t>(), 2U * 128 * 17);
    EXPECT_EQ(dump.at("mel_features").size(), 2U * 128 * 17);
    EXPECT_TRUE(logged("Dumped 4352 features to " + file.string()));
    // The parent folder does not exist, and the failure has to reach the caller. The save after it
    // shows that neither a failed nor a successful dump uses up the features.
    EXPECT_THROW(recogniser->saveDebugFeatures(folder.path() / "missing/features.json"), std::exception);
    recogniser->saveDebugFeatures(file);
    EXPECT_EQ(nlohmann::json::parse(readFile(file)).at("count").get<std::size_t>(), 2U * 128 * 17);
}

// The conformance suite over the designed 160ms models, loaded from the default folder of a private home.
class HomedRecogniser final : public StreamingEouAsrManager {
public:
    HomedRecogniser()
        : StreamingEouAsrManager(MLModelConfiguration {}, StreamingChunkSize::ms160, 1280, false)
    {
    }

    lumora::Task<void> loadModels() override
    {
        // A local of the coroutine, so the variable stays set until the awaited base load has
        // finished and is not left changed for other tests.
        test::ScopedEnvironment const home({ { "XDG_DATA_HOME", home_.path().string() } });
        auto const target = defaultBaseFolder() / "parakeet-eou-streaming/160ms";
        // The suite loads again after cleanup(), when the copy is already in place; copying over
        // it would fail.
        if (!std::filesystem::exists(target)) {
            std::filesystem::create_directories(target.parent_path());
            std::filesystem::copy(EouTestModels::shared().modelFolder(StreamingChunkSize::ms160), target,
                std::filesystem::copy_options::recursive);
        }
        co_await StreamingEouAsrManager::loadModels();
    }

private:
    // Each recogniser has its own home, so the two that the threading test uses do not share a
    // folder.
    lumora::test::TemporaryFolder home_ { "eou-home" };
};

struct EouConformer {
    // finish() clears the text here, so the suite expects an empty result from a second finish().
    static constexpr bool finishHandsOutTheText = true;

    static std::unique_ptr<StreamingAsrManager> make() { return std::make_unique<HomedRecogniser>(); }

    static std::vector<std::shared_ptr<lumora::audio::AudioPCMBuffer>> speech()
    {
        // Whole windows, so the first buffer alone already needs the models.
        auto const stream = ToneStream().tone(the, 640).silence(640).tone(cat, 1280).silence(2560 + 2560);
        std::vector<std::shared_ptr<lumora::audio::AudioPCMBuffer>> buffers;
        // The 7680 samples split into three buffers of 2560. The std::min keeps the last slice
        // within the stream if its length is changed.
        for (std::size_t at = 0; at < stream.samples().size(); at += 2560) {
            buffers.push_back(stream.buffer(at, std::min(at + 2560, stream.samples().size())));
        }
        return buffers;
    }
};

} // namespace
} // namespace velquor::streaming_eou_test

namespace velquor::test {
INSTANTIATE_TYPED_TEST_SUITE_P(
    EndOfUtterance, StreamingAsrManagerConformance, velquor::streaming_eou_test::EouConformer);
} // namespace velquor::test
