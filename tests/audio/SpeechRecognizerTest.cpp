/*
 * Drives one SpeechRecognizer through whole sessions against a scripted framework and a manual
 * clock, so the drain and the final-text timeout are reached to the millisecond without real
 * waiting. Audio goes in through append and appendPCM16. Results are injected on the framework's
 * last task and reach texts and ends once the main executor runs, so checks on them follow
 * runUntilIdle or advance. captureReleases counts the recogniser's release callback: a session
 * that ends, fails or is cancelled fires it once, while one replaced by a new start leaves it
 * alone.
 */
#include "audio/SpeechRecognizer.hpp"

#include "audio/SpeechRecognitionError.hpp"
#include "platform/speech/ScriptedSpeechFramework.hpp"

#include <gtest/gtest.h>

namespace lumora {
namespace {

using namespace std::chrono_literals;
using speech::ScriptedSpeechFramework;

// 16 samples at 48 kHz last 16 / 48000 s = 0.33 ms; the timeout arithmetic of the stop test
// depends on this length.
DictationAudioFrame frame()
{
    auto buffer = audio::AudioPCMBuffer::make({ 48000, 1, audio::SampleType::float32 }, 16);
    buffer->setFrameLength(16);
    return { buffer, PCMBytes(10, 0), PCMBytes(15, 0), true };
}

class SpeechRecognizerTest : public ::testing::Test {
protected:
    ManualClock clock;
    MainExecutor main { clock };
    ScriptedSpeechFramework framework;
    int captureReleases = 0;
    // Declared after the executor, the framework and the counter it is built on, since members are
    // initialised in declaration order and destroyed in reverse.
    SpeechRecognizer recognizer { framework, main, [this] { ++captureReleases; } };
    std::vector<std::string> texts;
    std::vector<RecognitionOutcome> ends;

    void SetUp() override
    {
        framework.setLocale("fr-FR", {});
        // de-DE and it-IT each have one flag off, and either is enough for start to refuse the
        // locale; fr-FR keeps the defaults and is the one that works.
        framework.setLocale("de-DE", { true, false });
        framework.setLocale("it-IT", { false, true });
    }

    void start(std::vector<std::string> const& strings = {})
    {
        recognizer.start(
            "fr-FR", strings, [this](std::string const& text) { texts.push_back(text); },
            [this](RecognitionOutcome outcome) { ends.push_back(outcome); });
    }
    std::shared_ptr<ScriptedSpeechFramework::Task> task() { return framework.lastTask(); }
};

TEST_F(SpeechRecognizerTest, RequestIsConfiguredForOnDeviceDictation)
{
    // The counts sit around the limit: 100 strings pass whole, while 101 keep term0 to term99 and
    // lose term100. No session is stopped in between; each start replaces the one before.
    for (std::size_t count : { 0U, 100U, 101U }) {
        std::vector<std::string> strings;
        for (std::size_t i = 0; i < count; ++i) {
            strings.push_back("term" + std::to_string(i));
        }
        start(strings);
        auto const& request = task()->request();
        EXPECT_EQ(request.contextualStrings,
            std::vector<std::string>(
                strings.begin(), strings.begin() + static_cast<long>(std::min<std::size_t>(count, 100))));
        EXPECT_TRUE(request.requiresOnDeviceRecognition);
        EXPECT_TRUE(request.shouldReportPartialResults);
        EXPECT_TRUE(request.addsPunctuation);
        EXPECT_EQ(request.taskHint, speech::TaskHint::dictation);
    }
}

TEST_F(SpeechRecognizerTest, UnavailableLocalesThrowAndReleaseTheCapture)
{
    for (auto const* locale : { "xx-XX", "it-IT", "de-DE" }) {
        captureReleases = 0;
        try {
            recognizer.start(locale, {}, nullptr, [this](RecognitionOutcome o) { ends.push_back(o); });
            FAIL() << locale;
        } catch (SpeechRecognitionError const& error) {
            EXPECT_EQ(error.kind(), SpeechRecognitionError::Kind::unavailable) << locale;
            EXPECT_EQ(error.catalogKey(), "error.speech.unavailable");
        }
        EXPECT_EQ(captureReleases, 1) << locale;
        EXPECT_FALSE(recognizer.lifecycle().activeID) << locale;
    }
    // The exception is the only report of the failure: no session is left to drain or time out, so
    // the outcome callback stays silent even ten seconds later.
    recognizer.stop();
    main.advance(10s);
    EXPECT_TRUE(ends.empty());
}

TEST_F(SpeechRecognizerTest, OnDeviceSupportIsCachedPerIdentifierString)
{
    EXPECT_FALSE(recognizer.supportsOnDeviceRecognition("de-DE"));
    EXPECT_FALSE(recognizer.supportsOnDeviceRecognition("de-DE"));
    // One recogniser for two questions: a negative answer is cached too. fr-FR then makes the
    // second and fr_FR the third, because the identifier is compared as written, and the
    // underscore form is not a locale set up here.
    EXPECT_EQ(framework.recognizersMade(), 1);
    EXPECT_TRUE(recognizer.supportsOnDeviceRecognition("fr-FR"));
    EXPECT_FALSE(recognizer.supportsOnDeviceRecognition("fr_FR"));
    EXPECT_EQ(framework.recognizersMade(), 3);
}

// The drain lasts until the capture hands over the buffer it was filling at the stop, or for its bound when none
// comes; either way the final text is then awaited for a bound that covers the audio.
TEST_F(SpeechRecognizerTest, StopDrainsWhatTheCaptureHoldsThenWaitsForTheFinalResult)
{
    struct Case {
        char const* name;
        bool frameAfterStop;
    };
    for (auto const& row : { Case { "the capture's next frame ends the audio", true },
             Case { "without a frame the bound ends the audio", false } }) {
        SCOPED_TRACE(row.name);
        texts.clear();
        ends.clear();
        captureReleases = 0;
        recognizer.append(frame()); // before start: dropped
        start();
        recognizer.appendPCM16(PCMBytes(100, 1)); // audio heard before a hand-over: 50 samples at 16 kHz
        recognizer.append(frame());
        recognizer.stop();
        // The repeated stop must change nothing: the capture is still released just once below.
        recognizer.stop();
        task()->deliver("bonjour", false);
        main.runUntilIdle();
        EXPECT_EQ(texts, std::vector<std::string> { "bonjour" });
        EXPECT_FALSE(task()->request().audioEnded());
        EXPECT_EQ(captureReleases, 0);

        // The hand-over bytes and one frame. The count also proves that the frame sent before
        // start was not kept for the session.
        std::size_t expectedBuffers = 2;
        if (row.frameAfterStop) {
            recognizer.append(frame()); // what the capture held at the stop: reaches the request, ends the audio
            ++expectedBuffers;
            main.runUntilIdle();
        } else {
            // Stops 1 ms short of the drain's bound, then lands on it, so a drain that is shorter
            // or longer fails one of the two checks.
            main.advance(SpeechRecognizer::audioDrainDelay - 1ms);
            EXPECT_FALSE(task()->request().audioEnded());
            main.advance(1ms);
        }
        EXPECT_TRUE(task()->request().audioEnded());
        EXPECT_EQ(captureReleases, 1);
        recognizer.append(frame()); // after the end of audio: dropped
        EXPECT_EQ(task()->request().appendedBufferCount(), expectedBuffers);

        // The wait for the final text also covers the audio appended: 3.125 ms of hand-over bytes and 0.33 ms per
        // frame. It passes the drain's bound too, which must not end the audio a second time and restart the wait.
        main.advance(5003ms);
        // With a frame after the stop the audio is 3.125 + 2 × 0.33 = 3.79 ms, without it 3.46 ms.
        // Both lie between 3 and 4 ms, so the same two steps, 5003 ms and then 1 ms more, fall on
        // either side of the bound in both rows.
        EXPECT_TRUE(ends.empty());
        main.advance(1ms);
        ASSERT_EQ(ends.size(), 1U);
        EXPECT_FALSE(ends[0].succeeded()) << "no final text is not a transcript";
        main.advance(10s);
        EXPECT_EQ(ends.size(), 1U);
        EXPECT_EQ(captureReleases, 1); // the end after the drain does not stop a capture someone else may have started
    }
}

TEST_F(SpeechRecognizerTest, FinalResultEndsTheSessionOnce)
{
    start();
    recognizer.stop();
    main.advance(300ms);
    auto const running = task();
    running->deliver("Bonjour à tous.", true);
    main.runUntilIdle();
    EXPECT_EQ(texts, std::vector<std::string> { "Bonjour à tous." });
    ASSERT_EQ(ends.size(), 1U);
    EXPECT_TRUE(ends[0].succeeded());
    EXPECT_TRUE(running->isCancelled());
    // Runs past the final-text timeout, which must not report a second end after the final result
    // has closed the session.
    main.advance(10s);
    EXPECT_EQ(ends.size(), 1U);
    EXPECT_EQ(captureReleases, 1);
}

TEST_F(SpeechRecognizerTest, FrameworkErrorFailsTheSessionWithThatError)
{
    start();
    auto const error = std::make_exception_ptr(std::runtime_error("decoder crashed"));
    task()->deliver("partiel", false);
    task()->fail(error);
    main.runUntilIdle();
    EXPECT_EQ(texts, std::vector<std::string> { "partiel" });
    ASSERT_EQ(ends.size(), 1U);
    // Exception pointers are equal only when they refer to the same exception object, so the
    // framework's error must be passed on as it is, not wrapped or rethrown as a copy.
    EXPECT_EQ(ends[0].error, error);
    EXPECT_EQ(captureReleases, 1);
}

TEST_F(SpeechRecognizerTest, CancelSilencesTheSession)
{
    start();
    auto const cancelled = task();
    recognizer.stop();
    recognizer.cancel();
    // Checked before the executor runs: cancel releases the capture itself, in the middle of the
    // drain, and does not leave that to a posted job.
    EXPECT_EQ(captureReleases, 1);
    // Forces a final result through after the cancellation, as a late decoder might; the ten
    // seconds also cover the drain and the final-text wait that stop had begun.
    cancelled->deliverEvenIfCancelled("tard", true);
    main.advance(10s);
    EXPECT_TRUE(texts.empty());
    EXPECT_TRUE(ends.empty());
}

TEST_F(SpeechRecognizerTest, NewStartAbandonsThePreviousSessionAndKeepsTheCapture)
{
    std::vector<RecognitionOutcome> oldEnds;
    recognizer.start(
        "fr-FR", {}, [this](std::string const& t) { texts.push_back("old:" + t); },
        [&](RecognitionOutcome o) { oldEnds.push_back(o); });
    auto const old = task();
    start();
    // The capture now feeds the new session, so releasing it for the old one would leave the new
    // one without audio.
    EXPECT_EQ(captureReleases, 0);
    EXPECT_TRUE(old->isCancelled());
    old->deliverEvenIfCancelled("ancien", true);
    task()->deliver("nouveau", false);
    main.runUntilIdle();
    EXPECT_TRUE(oldEnds.empty());
    EXPECT_EQ(texts, std::vector<std::string> { "nouveau" });
    EXPECT_TRUE(ends.empty());
}

} // namespace
} // namespace lumora
