/*
 * Drives the recognizer with synthetic audio and a scripted engine, and checks the texts, outcomes
 * and capture releases that come back. The fixture joins a manual clock, a main executor run by
 * the test's own thread and a two-thread pool, so passes fall due only when a test advances the
 * clock. Engine calls are held at futures, which lets a test stop, cancel or restart while a pass
 * is under way. A live test calls `start`, appends PCM, moves the clock or stops, then runs `main`
 * until the expected state holds. The later tests cover whole recordings, locale codes and the
 * conversion of samples.
 */
#include "recognizers/local/ParakeetSpeechRecognizer.hpp"
#include "recognizers/local/ParakeetError.hpp"
#include "recognizers/local/RecognitionAudioGates.hpp"
#include "runtime/SyncWait.hpp"
#include "runtime/ThreadPool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <future>
#include <thread>

namespace lumora {
namespace {

using namespace std::chrono_literals;

// An engine whose answers, readiness and pauses the test sets. Any thread.
class ScriptedEngine final : public ParakeetTranscribing {
public:
    bool isReady() const override { return ready; }
    bool isInstalled() const override { return installed; }

    Task<void> prepare() override
    {
        ++preparations;
        // This blocks the thread that runs the coroutine instead of suspending it, so a gate must
        // not be left closed while the test's own thread would wait here.
        preparationGate.wait();
        // On a failure `ready` keeps its value, so the engine stays unprepared as after a real
        // failed load.
        if (preparationFailure) {
            std::rethrow_exception(preparationFailure);
        }
        ready = true;
        co_return;
    }

    Task<void> reinstall() override { co_await prepare(); }

    Task<std::string> transcribe(std::vector<float> samples, std::optional<std::string> languageCode) override
    {
        {
            // The lock ends before the gate below, so a held call doesn't keep the test from
            // reading the recorded counts and codes.
            std::lock_guard lock(mutex);
            sampleCounts.push_back(samples.size());
            codes.push_back(languageCode);
        }
        // Calls are numbered from 1, so `holdFromCall = 1` holds the very first one, and
        // `transcriptions + 1` holds the next one from then on.
        auto const call = ++transcriptions;
        if (call >= holdFromCall) {
            transcriptionGate.wait();
        }
        ++answered;
        co_return answer;
    }

    std::atomic<bool> ready = true;
    std::atomic<bool> installed = true;
    std::exception_ptr preparationFailure;
    std::shared_future<void> preparationGate = ready_future();
    std::shared_future<void> transcriptionGate = ready_future();
    // A number no test reaches, so by default no call is held.
    std::atomic<int> holdFromCall = 1 << 30;
    // The spaces around the words are there to be trimmed: the tests expect "hello world".
    std::string answer = " hello world ";
    std::atomic<int> preparations = 0;
    std::atomic<int> transcriptions = 0;
    std::atomic<int> answered = 0;
    std::mutex mutex; // guards: sampleCounts, codes
    std::vector<std::size_t> sampleCounts;
    std::vector<std::optional<std::string>> codes;

private:
    // A future that is already fulfilled, so waiting on a default gate returns at once. It is
    // shared because several calls may wait on the same gate, which a plain future allows only
    // until its value is taken.
    static std::shared_future<void> ready_future()
    {
        std::promise<void> done;
        done.set_value();
        return done.get_future().share();
    }
};

// Speech-like audio: 0.3 s of a tone, then 0.2 s of silence, over and over.
PCMBytes speech(double seconds, double amplitude = 8000)
{
    PCMBytes bytes;
    auto const count = static_cast<std::size_t>(seconds * 16000);
    for (std::size_t i = 0; i < count; ++i) {
        // At 16,000 samples a second a period of 8,000 lasts 0.5 s, and its first 4,800 samples
        // are the 0.3 s of tone.
        bool const voiced = (i % 8000) < 4800;
        // The clamp comes before the cast because a double outside the range of int16 has no
        // defined conversion. An amplitude of 40000 relies on this: its peaks become 32767 and
        // -32768.
        auto const value = voiced ? static_cast<std::int16_t>(
                               std::clamp(amplitude * std::sin(2 * M_PI * 440 * i / 16000.0), -32768.0, 32767.0))
                                  : 0;
        // The low byte goes first, as PCM16 little-endian wants it. The mask keeps negative values
        // right: -2 becomes FE FF.
        bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
    }
    return bytes;
}

// A steady hum: the same tone throughout, so no frame is louder than the others.
PCMBytes hum(double seconds)
{
    PCMBytes bytes;
    for (std::size_t i = 0; i < static_cast<std::size_t>(seconds * 16000); ++i) {
        auto const value = static_cast<std::int16_t>(3000 * std::sin(2 * M_PI * 100 * i / 16000.0));
        bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
    }
    return bytes;
}

class ParakeetRecognizerTest : public testing::Test {
protected:
    void start(std::string const& locale = "fr-FR")
    {
        // The two vectors have no lock, so these callbacks have to arrive on the thread that runs
        // `main`, which is the test's.
        recognizer.start(
            locale, {}, [this](std::string const& text) { texts.push_back(text); },
            [this](RecognitionOutcome outcome) { outcomes.push_back(std::move(outcome)); });
    }

    void append(PCMBytes const& bytes) { recognizer.appendPCM16(bytes); }

    // Runs the main executor until `done` holds; work off it is waited for, never timed.
    bool settle(std::function<bool()> const& done)
    {
        // The deadline is in real time and only bounds a failing test. The manual clock doesn't
        // move here, so settling makes no further partial pass fall due.
        for (auto const deadline = std::chrono::steady_clock::now() + 20s;
             std::chrono::steady_clock::now() < deadline;) {
            main.runUntilIdle();
            if (done()) {
                return true;
            }
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    // Runs the main executor for a moment of real time, so that work finishing off it can come back.
    void pump(std::function<bool()> const& done = [] { return false; })
    {
        for (int i = 0; i < 50 && !done(); ++i) {
            main.runUntilIdle();
            std::this_thread::sleep_for(1ms);
        }
        // One more run picks up what reached the executor during the last sleep.
        main.runUntilIdle();
    }

    // Feeds 0.8 s of speech and moves the clock one partial pause, until `done` holds: each pass needs 0.75 s more.
    bool tickUntil(std::function<bool()> const& done, int ticks = 50)
    {
        // Both steps are needed for a pass: 0.8 s of new audio exceeds the 0.75 s required, and
        // 400 ms brings the next partial pause.
        for (int i = 0; i < ticks && !done(); ++i) {
            append(speech(0.8));
            main.advance(400ms);
            pump(done);
        }
        // Asked again, because the loop may have ended by running out of ticks.
        return done();
    }

    // The error kind the one outcome carries.
    std::optional<ParakeetError::Kind> failureKind() const
    {
        // With no outcome, several outcomes or a success the answer is empty, so comparing it with
        // a kind also checks that exactly one outcome came.
        if (outcomes.size() != 1 || outcomes[0].succeeded()) {
            return std::nullopt;
        }
        try {
            std::rethrow_exception(outcomes[0].error);
        } catch (ParakeetError const& error) {
            return error.kind();
        } catch (...) {
            return std::nullopt;
        }
    }

    ManualClock clock;
    MainExecutor main { clock };
    ThreadPool background { 2 };
    std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
    std::atomic<int> releases = 0;
    // Declared after the executor, engine, counter and pool it is built from. Members are
    // destroyed in reverse order, so the recognizer goes before all of these.
    ParakeetSpeechRecognizer recognizer { main, engine, [this] { ++releases; }, &background };
    std::vector<std::string> texts;
    std::vector<RecognitionOutcome> outcomes;
};

TEST_F(ParakeetRecognizerTest, WithoutModelsAStartThrowsNotInstalledAndAudioGoesNowhere)
{
    engine->ready = false;
    // Both flags must be false: with the models installed but not ready, a start is accepted and
    // loads them.
    engine->installed = false;
    try {
        start();
        FAIL() << "started without models";
    } catch (ParakeetError const& error) {
        EXPECT_EQ(error.kind(), ParakeetError::Kind::notInstalled);
    }
    // Audio and a stop after a refused start must neither produce an outcome nor release a capture
    // that was never taken.
    append(speech(2));
    recognizer.stop();
    EXPECT_TRUE(outcomes.empty());
    EXPECT_EQ(releases, 0);
}

TEST_F(ParakeetRecognizerTest, AgreedPassesShowPartialTextAndStopAddsTheFinalPassAfterReleasingTheCapture)
{
    start("zh-CN");
    append(speech(1));
    // Text appears only once two passes agree, so this needs several ticks and at least two
    // transcriptions.
    ASSERT_TRUE(tickUntil([&] { return !texts.empty(); }));
    EXPECT_EQ(texts.back(), "hello world") << "two passes agreed: committed";
    EXPECT_GE(engine->transcriptions, 2);

    append(speech(1));
    engine->answer = "again";
    std::promise<void> finalHeld;
    engine->transcriptionGate = finalHeld.get_future().share();
    // The next call is the final pass. The gate is in place before `stop`, so the pass can't
    // finish before the release is checked.
    engine->holdFromCall = engine->transcriptions + 1;
    recognizer.stop();
    // The executor hasn't run since `stop`, so the release must happen inside that call.
    EXPECT_EQ(releases, 1) << "the capture goes before the final pass ends";
    append(speech(2)); // after the stop: never heard
    finalHeld.set_value();
    ASSERT_TRUE(settle([&] { return !outcomes.empty(); }));
    EXPECT_TRUE(outcomes[0].succeeded());
    EXPECT_EQ(texts.back(), "hello world again");
    std::lock_guard lock(engine->mutex);
    EXPECT_EQ(engine->codes.back(), std::optional<std::string>("zh"));
    // 8,000 samples kept from before the commit and 16,000 from the second appended after it make
    // 24,000. The 2 s appended after the stop would have added 32,000.
    EXPECT_EQ(engine->sampleCounts.back(), 24000u) << "the half second kept at the commit and the second after it";
}

TEST_F(ParakeetRecognizerTest, AStopWithinAQuarterSecondEndsWithNoAudioCaptured)
{
    start();
    // 0.2 s is 3,200 samples, below the 4,000 of a quarter second, so the engine isn't asked at
    // all.
    append(speech(0.2));
    recognizer.stop();
    ASSERT_TRUE(settle([&] { return !outcomes.empty(); }));
    EXPECT_EQ(failureKind(), ParakeetError::Kind::noAudioCaptured);
    EXPECT_TRUE(texts.empty());
    EXPECT_EQ(engine->transcriptions, 0);
}

TEST_F(ParakeetRecognizerTest, ASecondStopDoesNothingAndCancelAfterStopDropsTheLateFinalResult)
{
    std::promise<void> finalHeld;
    engine->transcriptionGate = finalHeld.get_future().share();
    engine->holdFromCall = 1;
    start();
    append(speech(1));
    recognizer.stop();
    recognizer.stop();
    // Waiting for the call to begin makes the cancel fall while the final pass is held, not before
    // it starts.
    ASSERT_TRUE(settle([&] { return engine->transcriptions == 1; }));
    recognizer.cancel();
    EXPECT_EQ(releases, 2) << "stop and cancel each let go of the capture";
    finalHeld.set_value();
    ASSERT_TRUE(settle([&] { return engine->answered == 1; }));
    // `answered` rises before the result gets back to `main`. The pump gives a late result time to
    // arrive, so that the empty lists below prove it was dropped.
    pump();
    EXPECT_EQ(engine->transcriptions, 1);
    EXPECT_TRUE(outcomes.empty());
    EXPECT_TRUE(texts.empty());
}

TEST_F(ParakeetRecognizerTest, ALateFinalResultNeverFinishesTheNextDictation)
{
    std::promise<void> finalHeld;
    engine->transcriptionGate = finalHeld.get_future().share();
    engine->holdFromCall = 1;
    start();
    append(speech(1));
    recognizer.stop();
    ASSERT_TRUE(settle([&] { return engine->transcriptions == 1; }));
    start(); // the teardown of the earlier dictation keeps the capture
    EXPECT_EQ(releases, 1);
    finalHeld.set_value();
    ASSERT_TRUE(settle([&] { return engine->answered == 1; }));
    pump();
    EXPECT_TRUE(outcomes.empty()) << "the earlier final result was dropped";

    engine->holdFromCall = 1 << 30;
    // 0.1 s is too short to transcribe, so this dictation must end with noAudioCaptured. The
    // earlier one would have ended in a success, which tells the two apart.
    append(speech(0.1));
    recognizer.stop();
    ASSERT_TRUE(settle([&] { return !outcomes.empty(); }));
    EXPECT_EQ(failureKind(), ParakeetError::Kind::noAudioCaptured);
}

TEST_F(ParakeetRecognizerTest, InstalledModelsLoadDuringTheDictationAndPartialsWaitForThem)
{
    engine->ready = false;
    std::promise<void> loaded;
    engine->preparationGate = loaded.get_future().share();
    start();
    // 2 s of speech is more than a pass needs, so only the engine's readiness can hold the passes
    // back while the clock moves.
    append(speech(2));
    for (int i = 0; i < 5; ++i) {
        main.advance(400ms);
        pump();
    }
    EXPECT_EQ(engine->transcriptions, 0) << "no pass before the engine is ready";
    loaded.set_value();
    ASSERT_TRUE(settle([&] { return engine->ready.load(); }));
    ASSERT_TRUE(tickUntil([&] { return !texts.empty(); }));
    EXPECT_EQ(engine->preparations, 1);
}

TEST_F(ParakeetRecognizerTest, AFailedLoadEndsTheDictationWithItsError)
{
    // `installed` stays true, so the start itself succeeds and the error arrives later as the
    // outcome.
    engine->ready = false;
    engine->preparationFailure = std::make_exception_ptr(ParakeetError(ParakeetError::Kind::transcriptionFailed, "x"));
    start();
    ASSERT_TRUE(settle([&] { return !outcomes.empty(); }));
    EXPECT_EQ(failureKind(), ParakeetError::Kind::transcriptionFailed);
    EXPECT_EQ(releases, 1);
}

TEST_F(ParakeetRecognizerTest, ASteadyHumIsNeverTranscribed)
{
    start();
    // The hum has enough length and level to be audio, but no frame stands out from the rest. Ten
    // steps of 400 ms give partial passes the chance to run, and the stop tries the final one.
    append(hum(3));
    for (int i = 0; i < 10; ++i) {
        main.advance(400ms);
        pump();
    }
    recognizer.stop();
    ASSERT_TRUE(settle([&] { return !outcomes.empty(); }));
    EXPECT_EQ(engine->transcriptions, 0);
    EXPECT_EQ(failureKind(), ParakeetError::Kind::noAudioCaptured);
}

TEST_F(ParakeetRecognizerTest, After900SecondsTheDictationStopsAsIfStopWereCalled)
{
    // The engine's answer cleans to nothing, so the dictation gathers no text and its end is seen
    // as noAudioCaptured.
    engine->answer = "[music]";
    start();
    append(speech(1));
    // One second short of the limit nothing may be released. The next advance reaches 900 s
    // exactly, without any call to `stop`.
    main.advance(899s);
    pump();
    EXPECT_EQ(releases, 0);
    main.advance(1s);
    ASSERT_TRUE(settle([&] { return !outcomes.empty(); }));
    EXPECT_EQ(failureKind(), ParakeetError::Kind::noAudioCaptured) << "a final text that cleans to nothing";
    EXPECT_EQ(releases, 2) << "released at the stop, and again as the dictation finished";
}

struct RecordedCase {
    char const* name;
    PCMBytes audio;
    bool loaded;
    std::string text;
    int transcriptions;
};

class ParakeetRecordedAudio : public ParakeetRecognizerTest, public testing::WithParamInterface<RecordedCase> { };

TEST_P(ParakeetRecordedAudio, LoadsFirstAndTranscribesOnlySound)
{
    auto const& row = GetParam();
    engine->ready = row.loaded;
    // Recorded audio needs no `start`: the one call loads the engine if necessary and returns the
    // cleaned text.
    EXPECT_EQ(syncWait(recognizer.transcribe(row.audio, "en-US")), row.text);
    EXPECT_EQ(engine->transcriptions, row.transcriptions);
    EXPECT_EQ(engine->preparations, row.loaded ? 0 : 1);
}

// The first row shows that loading comes before the audio is looked at: zero bytes still cost one
// preparation, though no transcription. The 64,000 zero bytes of the second are 2 s of silence,
// which never reaches the engine.
INSTANTIATE_TEST_SUITE_P(Parakeet, ParakeetRecordedAudio,
    testing::Values(RecordedCase { "ZeroBytes", {}, false, "", 0 },
        RecordedCase { "DigitalSilence", PCMBytes(64000, 0), true, "", 0 },
        RecordedCase { "SpeechIsTrimmed", speech(1), true, "hello world", 1 }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(ParakeetRecognizerTest, RecordedAudioWithoutModelsIsRefused)
{
    engine->ready = false;
    engine->installed = false;
    try {
        syncWait(recognizer.transcribe(speech(1), "en-US"));
        FAIL() << "transcribed without models";
    } catch (ParakeetError const& error) {
        EXPECT_EQ(error.kind(), ParakeetError::Kind::notInstalled);
    }
}

struct LocaleCase {
    char const* name;
    char const* locale;
    std::optional<std::string> code;
};

class ParakeetLanguageCode : public testing::TestWithParam<LocaleCase> { };

TEST_P(ParakeetLanguageCode, IsTheFirstPieceOfTwoOrThreeLetters)
{
    EXPECT_EQ(ParakeetSpeechRecognizer::languageCode(GetParam().locale), GetParam().code);
}

// Only a dash separates pieces, so "en_US" is one piece of five characters and gives no code, as
// do the four letters of "auto". An empty piece is passed over, which is how "-fil-PH" gives
// "fil". The result is in lower case.
INSTANTIATE_TEST_SUITE_P(Parakeet, ParakeetLanguageCode,
    testing::Values(LocaleCase { "FrenchFrance", "fr-FR", "fr" }, LocaleCase { "UpperCase", "FR", "fr" },
        LocaleCase { "Auto", "auto", std::nullopt }, LocaleCase { "Chinese", "zh-CN", "zh" },
        LocaleCase { "Underscore", "en_US", std::nullopt }, LocaleCase { "LeadingDash", "-fil-PH", "fil" },
        LocaleCase { "Empty", "", std::nullopt }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(ParakeetFloatSamples, ScaleBy2ToTheMinus15AndDropAnOddByte)
{
    // Low byte first, these are 0x8000, 0x7FFF and 0x0000, that is -32768, 32767 and 0, and then
    // half a sample. Division by 32768 is exact in a float for these values, so the test can
    // compare with equality.
    PCMBytes const bytes { 0x00, 0x80, 0xFF, 0x7F, 0x00, 0x00, 0x01 };
    auto const samples = floatSamples(bytes);
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_EQ(samples[0], -1.0F);
    EXPECT_EQ(samples[1], 32767.0F / 32768.0F);
    EXPECT_EQ(samples[2], 0.0F);
    EXPECT_TRUE(floatSamples(PCMBytes { 0x01 }).empty());
}

struct PartialSamplesCase {
    char const* name;
    double amplitude;
    bool heard;
};

class ParakeetPartialSamples : public testing::TestWithParam<PartialSamplesCase> { };

TEST_P(ParakeetPartialSamples, AreTheGainedAudioAsFloats)
{
    auto pcm = speech(2, GetParam().amplitude);
    pcm.push_back(0x7F); // an odd byte, which no sample holds
    auto const samples = parakeetPartialSamples(pcm);
    ASSERT_EQ(samples.has_value(), GetParam().heard);
    if (samples) {
        // The partial path must give the same floats as gaining the audio and then converting it,
        // with the odd byte making no difference to either.
        EXPECT_EQ(*samples, floatSamples(normalizedRecognitionAudio(pcm)));
    }
}

INSTANTIATE_TEST_SUITE_P(Parakeet, ParakeetPartialSamples,
    testing::Values(PartialSamplesCase { "RaisedFourTimes", 300, true },
        PartialSamplesCase { "RaisedToMinusOneDecibel", 5000, true }, PartialSamplesCase { "LoudAsItIs", 20000, true },
        PartialSamplesCase { "ClippedToTheMostNegativeSample", 40000, true },
        PartialSamplesCase { "Quiet", 20, false }),
    [](auto const& info) { return std::string(info.param.name); });

} // namespace
} // namespace lumora
