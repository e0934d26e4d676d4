/*
 * Runs whole recognition sessions against a backend that records the calls it gets, and checks
 * when audio, text, ends and capture releases pass through the recogniser. A test starts a session
 * through the fixture, fires the handlers the backend kept, and steps a manual clock, so the drain
 * and finalisation delays cost no real time. Text and ends reported by the backend are checked
 * after the main executor has run, by runUntilIdle or advance. The last two tests turn to the
 * asset lookup and the platform framework, without the recording backend.
 */
#include "audio/ModernAppleSpeechRecognizer.hpp"

#include "Eventually.hpp"
#include "audio/SpeechRecognitionError.hpp"
#include "platform/speech/ModernSpeechFramework.hpp"
#include "platform/speech/ScriptedModernSpeechFramework.hpp"
#include "platform/speech/SpeechError.hpp"
#include "runtime/SyncWait.hpp"

#include <gtest/gtest.h>

namespace lumora {
namespace {

using namespace std::chrono_literals;

// Records what the recogniser asks of its backend; the test reports text and ends through the handlers it kept.
class RecordingBackend final : public ModernSpeechBackend {
public:
    void start(std::vector<std::string> const& strings, TextHandler text, EndHandler end) override
    {
        // The handlers are kept before the error is thrown, so a test can still fire onEnd on a
        // backend whose start failed.
        contextualStrings = strings;
        onText = std::move(text);
        onEnd = std::move(end);
        if (startError) {
            std::rethrow_exception(startError);
        }
    }
    void append(std::shared_ptr<audio::AudioPCMBuffer const>) override { ++appended; }
    void finish() override { ++finishes; }
    void cancel() override { ++cancels; }
    bool hasDeliveredAudio() const override { return delivered; }

    std::vector<std::string> contextualStrings;
    TextHandler onText;
    EndHandler onEnd;
    std::exception_ptr startError;
    int appended = 0;
    int finishes = 0;
    int cancels = 0;
    // Read through hasDeliveredAudio: with true a finalisation timeout ends as a success, with
    // false as an unavailable failure.
    bool delivered = true;
};

// The samples are beside the point: RecordingBackend counts the buffers it is given and never
// looks inside them.
DictationAudioFrame modernFrame()
{
    auto buffer = audio::AudioPCMBuffer::make({ 48000, 1, audio::SampleType::float32 }, 16);
    buffer->setFrameLength(16);
    return { buffer, PCMBytes(10, 0), std::nullopt, false };
}

// The recogniser's two callbacks write into this fixture: one counts capture releases, the other
// makes a new backend for a start and keeps it in backends. The clock is declared before the
// executor built on it.
class ModernAppleSpeechRecognizerTest : public ::testing::Test {
protected:
    ManualClock clock;
    MainExecutor main { clock };
    int captureReleases = 0;
    std::vector<std::shared_ptr<RecordingBackend>> backends;
    bool backendAvailable = true;
    // Copied into the next backend the factory makes; while it is null, the backend's start
    // succeeds.
    std::exception_ptr nextStartError;
    ModernAppleSpeechRecognizer recognizer { main, [this] { ++captureReleases; },
        [this](std::string const&) {
            if (!backendAvailable) {
                // The empty pointer is spelled with the same type as the other return, because a
                // lambda without a declared return type needs all its returns to agree.
                return std::shared_ptr<RecordingBackend>();
            }
            backends.push_back(std::make_shared<RecordingBackend>());
            backends.back()->startError = nextStartError;
            return backends.back();
        } };
    std::vector<std::string> texts;
    std::vector<RecognitionOutcome> ends;

    void start(std::vector<std::string> const& strings = {})
    {
        recognizer.start(
            "fr-FR", strings, [this](std::string const& text) { texts.push_back(text); },
            [this](RecognitionOutcome outcome) { ends.push_back(outcome); });
    }
    // The newest backend, so a start must have made one first. A test that needs an earlier one
    // across a new start keeps its own pointer.
    RecordingBackend& backend() { return *backends.back(); }
};

TEST_F(ModernAppleSpeechRecognizerTest, ConstantsOfTheInterface)
{
    EXPECT_EQ(recognizer.identifier(), "modernAppleSpeech");
    EXPECT_TRUE(recognizer.finalizesAfterStop());
    EXPECT_TRUE(recognizer.requiredAudioFormats().empty());
    EXPECT_THROW(std::rethrow_exception(recognizer.audioUnavailableError()), SpeechRecognitionError);
}

TEST_F(ModernAppleSpeechRecognizerTest, AtMost100ContextualStringsReachTheBackend)
{
    // Zero, the limit itself and one above it: with 101 strings, term0 to term99 arrive in order
    // and term100 is dropped. The session of one round is still active when the next round starts.
    for (std::size_t count : { 0U, 100U, 101U }) {
        std::vector<std::string> strings;
        for (std::size_t i = 0; i < count; ++i) {
            strings.push_back("term" + std::to_string(i));
        }
        start(strings);
        EXPECT_EQ(backend().contextualStrings,
            std::vector<std::string>(
                strings.begin(), strings.begin() + static_cast<long>(std::min<std::size_t>(count, 100))));
    }
}

TEST_F(ModernAppleSpeechRecognizerTest, NoBackendThrowsUnavailableStaysIdleAndReleasesTheCapture)
{
    backendAvailable = false;
    try {
        start();
        FAIL();
    } catch (SpeechRecognitionError const& error) {
        EXPECT_EQ(error.kind(), SpeechRecognitionError::Kind::unavailable);
    }
    EXPECT_FALSE(recognizer.lifecycle().activeID);
    EXPECT_EQ(captureReleases, 1);
    // A stop after the failed start must not set off a drain or a timeout; ten seconds is longer
    // than both delays together, so a stray end would show up.
    recognizer.stop();
    main.advance(10s);
    EXPECT_TRUE(ends.empty());
}

TEST_F(ModernAppleSpeechRecognizerTest, BackendStartErrorIsRethrownAndReleasesTheCapture)
{
    nextStartError = std::make_exception_ptr(std::runtime_error("refused"));
    EXPECT_THROW(start(), std::runtime_error);
    EXPECT_FALSE(recognizer.lifecycle().activeID);
    EXPECT_EQ(captureReleases, 1);
    // The backend is cancelled even though its own start threw, and the end it reports afterwards
    // belongs to no session, so it is dropped.
    EXPECT_EQ(backend().cancels, 1);
    backend().onEnd(RecognitionOutcome::success());
    main.advance(10s);
    EXPECT_TRUE(ends.empty());
}

TEST_F(ModernAppleSpeechRecognizerTest, StopDrainsThenFinishesAndTimesOutAsSuccess)
{
    recognizer.append(modernFrame()); // before start: dropped
    start();
    recognizer.appendPCM16(PCMBytes(100, 1)); // audio heard before a hand-over: reaches the backend first
    recognizer.append(modernFrame());
    recognizer.stop();
    // The repeated stop changes nothing: finish and the capture release are still counted once
    // each below.
    recognizer.stop();
    main.advance(700ms);
    recognizer.append(modernFrame()); // still draining: reaches the backend
    backend().onText("bonjour");
    main.runUntilIdle();
    EXPECT_EQ(texts, std::vector<std::string> { "bonjour" });
    EXPECT_EQ(backend().finishes, 0);
    EXPECT_EQ(captureReleases, 0);

    // 700 ms and 50 ms make the 750 ms drain. At that point the backend is told to finish and the
    // capture is released, not earlier.
    main.advance(50ms);
    EXPECT_EQ(backend().finishes, 1);
    EXPECT_EQ(captureReleases, 1);
    recognizer.append(modernFrame()); // after the end of audio: dropped
    EXPECT_EQ(backend().appended, 3); // the hand-over's bytes and the two frames before the end of audio
    backend().onText("bonjour à tous"); // while finalising: delivered
    // The finalisation timeout runs from the finish, not from the stop: 4999 ms later nothing has
    // ended, and one more millisecond completes the 5 s. It counts as a success because the
    // backend has delivered audio.
    main.advance(4999ms);
    EXPECT_EQ(texts.back(), "bonjour à tous");
    EXPECT_TRUE(ends.empty());
    main.advance(1ms);
    ASSERT_EQ(ends.size(), 1U);
    EXPECT_TRUE(ends[0].succeeded());
    main.advance(10s);
    EXPECT_EQ(ends.size(), 1U);
}

TEST_F(ModernAppleSpeechRecognizerTest, BackendEndAfterStopIsDeliveredOnce)
{
    start();
    recognizer.stop();
    // Still inside the 750 ms drain, so the backend's end overtakes the finish: the session closes
    // at once, the capture is released, and the pending drain must not call finish later.
    main.advance(300ms);
    auto const running = backends.back();
    running->onEnd(RecognitionOutcome::success());
    main.runUntilIdle();
    ASSERT_EQ(ends.size(), 1U);
    EXPECT_TRUE(ends[0].succeeded());
    EXPECT_EQ(running->cancels, 1);
    EXPECT_EQ(captureReleases, 1);
    main.advance(10s);
    EXPECT_EQ(ends.size(), 1U);
    EXPECT_EQ(running->finishes, 0);
}

TEST_F(ModernAppleSpeechRecognizerTest, BackendFailureWhileListeningEndsTheSessionWithThatError)
{
    start();
    auto const error = std::make_exception_ptr(std::runtime_error("analyzer failed"));
    backend().onText("partiel");
    // No stop came before this end. The text reported just ahead of it still has to arrive, and
    // the error must be the same exception object, since comparing exception pointers compares
    // identity.
    backend().onEnd(RecognitionOutcome::failure(error));
    main.runUntilIdle();
    EXPECT_EQ(texts, std::vector<std::string> { "partiel" });
    ASSERT_EQ(ends.size(), 1U);
    EXPECT_EQ(ends[0].error, error);
    EXPECT_EQ(captureReleases, 1);
}

TEST_F(ModernAppleSpeechRecognizerTest, CancelSilencesTheSession)
{
    start();
    recognizer.stop();
    recognizer.cancel();
    // Release and cancel are checked before the clock moves: cancel does both directly, without
    // waiting for the drain that stop began. That drain must not reach finish afterwards either.
    EXPECT_EQ(captureReleases, 1);
    EXPECT_EQ(backend().cancels, 1);
    backend().onText("tard");
    backend().onEnd(RecognitionOutcome::success());
    main.advance(10s);
    EXPECT_TRUE(texts.empty());
    EXPECT_TRUE(ends.empty());
    EXPECT_EQ(backend().finishes, 0);
}

TEST_F(ModernAppleSpeechRecognizerTest, NewStartAbandonsThePreviousSessionAndKeepsTheCapture)
{
    std::vector<RecognitionOutcome> oldEnds;
    recognizer.start(
        "fr-FR", {}, [this](std::string const& t) { texts.push_back("old:" + t); },
        [&](RecognitionOutcome o) { oldEnds.push_back(o); });
    // Kept because backend() answers with the new session's backend after the next start.
    auto const old = backends.back();
    start();
    // The new session goes on using the open capture, so replacing a session cancels the old
    // backend but must not release the microphone.
    EXPECT_EQ(captureReleases, 0);
    EXPECT_EQ(old->cancels, 1);
    old->onText("ancien");
    old->onEnd(RecognitionOutcome::success());
    backend().onText("nouveau");
    main.runUntilIdle();
    EXPECT_TRUE(oldEnds.empty());
    EXPECT_EQ(texts, std::vector<std::string> { "nouveau" });
    EXPECT_TRUE(ends.empty());
}

TEST_F(ModernAppleSpeechRecognizerTest, TimeoutWhileTheBackendIsStillPreparingIsAFailure)
{
    start();
    backend().delivered = false;
    recognizer.stop();
    // One step covers both timers: the drain ends on the way and starts the finalisation timeout,
    // which then runs out within the same advance.
    main.advance(ModernAppleSpeechRecognizer::audioDrainDelay + ModernAppleSpeechRecognizer::finalizationTimeoutDelay);
    ASSERT_EQ(ends.size(), 1U);
    ASSERT_FALSE(ends[0].succeeded());
    try {
        std::rethrow_exception(ends[0].error);
    } catch (SpeechRecognitionError const& error) {
        EXPECT_EQ(error.kind(), SpeechRecognitionError::Kind::unavailable);
    }
}

TEST(ModernAppleSpeechRecognizerAssetsTest, AnswersFromInstalledLocalesThenAssetStatus)
{
    speech::ScriptedModernSpeechFramework framework;
    framework.setSupportedLocale("fr_FR", "fr-FR");
    framework.setSupportedLocale("de-DE", "de-DE");
    framework.setSupportedLocale("it-IT", "it-IT");
    framework.setSupportedLocale("xx-XX", std::nullopt);
    framework.setInstalledLocales({ "fr-FR" });
    framework.setAssetStatus("de-DE", speech::AssetStatus::installed);
    framework.setAssetStatus("it-IT", speech::AssetStatus::supported);
    auto installed = [&](speech::ModernSpeechFramework* f, char const* locale) {
        return syncWait(ModernAppleSpeechRecognizer::assetsInstalled(f, locale));
    };

    // The requested name is first mapped to its supported form, so fr_FR is found as fr-FR among
    // the installed locales. Neither that hit nor a locale without a supported form costs a status
    // query.
    EXPECT_TRUE(installed(&framework, "fr_FR"));
    EXPECT_FALSE(installed(&framework, "xx-XX"));
    EXPECT_EQ(framework.assetStatusQueries(), 0);
    EXPECT_TRUE(installed(&framework, "de-DE"));
    EXPECT_FALSE(installed(&framework, "it-IT"));
    // One query each for de-DE and it-IT, which are supported but not in the installed list; only
    // the status installed counts as a yes.
    EXPECT_EQ(framework.assetStatusQueries(), 2);
    EXPECT_FALSE(installed(nullptr, "fr_FR"));
    EXPECT_FALSE(ModernAppleSpeechRecognizer::makeDefaultBackend(nullptr, "fr-FR"));
}

// On this platform the assets never install: the routing keeps to the older recogniser, and a session forced onto the
// newer one ends with the installation's failure, never with an empty success.
TEST(ModernAppleSpeechRecognizerPlatformTest, AssetsAreNotInstalledAndASessionFails)
{
    speech::PlatformModernSpeechFramework framework;
    EXPECT_FALSE(syncWait(ModernAppleSpeechRecognizer::assetsInstalled(&framework, "en-US")));

    ManualClock clock;
    MainExecutor main(clock);
    int captureReleases = 0;
    ModernAppleSpeechRecognizer recognizer(
        main, [&] { ++captureReleases; },
        [&](std::string const& locale) { return ModernAppleSpeechRecognizer::makeDefaultBackend(&framework, locale); });
    std::optional<RecognitionOutcome> end;
    recognizer.start("en-US", {}, nullptr, [&](RecognitionOutcome outcome) { end = outcome; });
    recognizer.append(modernFrame());
    recognizer.stop();
    // The installation's answer may arrive from outside the manual clock, so the wait polls and
    // moves that clock by 100 ms a time.
    ASSERT_TRUE(test::eventually([&] { return end.has_value(); }, [&] { main.advance(100ms); }));
    ASSERT_FALSE(end->succeeded());
    try {
        std::rethrow_exception(end->error);
    } catch (speech::SpeechError const& error) {
        // Either error passes: the failed installation, or the timeout of a backend that has
        // delivered no audio, whichever ends the session first.
        EXPECT_EQ(error.kind(), speech::SpeechError::Kind::assetsUnavailable);
    } catch (SpeechRecognitionError const& error) {
        EXPECT_EQ(error.kind(), SpeechRecognitionError::Kind::unavailable);
    }
    EXPECT_EQ(captureReleases, 1);
}

} // namespace
} // namespace lumora
