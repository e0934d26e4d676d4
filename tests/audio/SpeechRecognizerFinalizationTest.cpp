// A stop that finds the decoder behind waits for the final text with a bound that grows with the dictation's audio,
// and a session that cannot finish ends in failure, never in success with an empty or stale text.
#include "audio/SpeechRecognitionError.hpp"
#include "audio/SpeechRecognizer.hpp"
#include "platform/audio/FileAudioSource.hpp"
#include "platform/speech/PocketSphinxSpeechFramework.hpp"
#include "platform/speech/ScriptedSpeechFramework.hpp"

#include <gtest/gtest.h>

#include <future>

namespace lumora {
namespace {

using namespace std::chrono_literals;

std::filesystem::path const recording = "/usr/share/pocketsphinx/test/data/goforward.raw";

// `seconds` of 16 kHz audio in 2048-frame buffers, as the capture would hand them to the recogniser.
std::vector<DictationAudioFrame> silentFrames(double seconds)
{
    std::vector<DictationAudioFrame> frames;
    for (double done = 0; done < seconds; done += 2048 / 16000.0) {
        auto buffer = audio::AudioPCMBuffer::make({ 16000, 1, audio::SampleType::int16 }, 2048);
        buffer->setFrameLength(2048);
        frames.push_back({ buffer, PCMBytes(4096, 0), std::nullopt, false });
    }
    return frames;
}

std::vector<DictationAudioFrame> recordingFrames()
{
    audio::FileAudioSource source(recording, audio::AudioFormat { 16000, 1, audio::SampleType::int16 });
    source.open();
    std::vector<DictationAudioFrame> frames;
    while (auto buffer = source.read(2048)) {
        frames.push_back({ buffer, PCMBytes(2, 0), std::nullopt, true });
    }
    return frames;
}

SpeechRecognitionError::Kind failureKind(RecognitionOutcome const& outcome)
{
    try {
        std::rethrow_exception(outcome.error);
    } catch (SpeechRecognitionError const& error) {
        return error.kind();
    }
}

struct Session {
    std::vector<std::string> texts;
    std::vector<RecognitionOutcome> ends;

    void start(SpeechRecognizer& recognizer, std::string const& locale)
    {
        recognizer.start(
            locale, {}, [this](std::string const& text) { texts.push_back(text); },
            [this](RecognitionOutcome outcome) { ends.push_back(std::move(outcome)); });
    }
};

TEST(SpeechRecognizerFinalization, NoFinalTextWithinTheBoundIsAFailureThatKeepsTheText)
{
    ManualClock clock;
    MainExecutor main(clock);
    speech::ScriptedSpeechFramework framework;
    framework.setLocale("en-US", {});
    SpeechRecognizer recognizer(framework, main, [] {});
    Session session;
    session.start(recognizer, "en-US");
    for (auto const& frame : silentFrames(20.0)) {
        recognizer.append(frame);
    }
    framework.lastTask()->deliver("go forward", false);
    recognizer.stop();
    main.advance(SpeechRecognizer::audioDrainDelay);
    ASSERT_TRUE(framework.lastTask()->request().audioEnded());

    main.advance(SpeechRecognizer::finalizationTimeoutDelay);
    EXPECT_TRUE(session.ends.empty()) << "twenty seconds of audio may still be in the decoder";
    main.advance(21s);
    ASSERT_EQ(session.ends.size(), 1U);
    ASSERT_FALSE(session.ends[0].succeeded());
    EXPECT_EQ(failureKind(session.ends[0]), SpeechRecognitionError::Kind::finalizationTimedOut);
    EXPECT_EQ(session.texts, std::vector<std::string> { "go forward" });
}

// The decoder is held back (its model still loading) when the dictation stops: the old fixed 5 s wait is not the end.
TEST(SpeechRecognizerFinalization, AStopFarAheadOfThePocketSphinxDecoderEndsWithTheFullText)
{
    ASSERT_TRUE(std::filesystem::exists(recording)) << "scripts/bootstrap installs pocketsphinx-testdata";
    std::promise<void> release;
    auto released = release.get_future().share();
    speech::PocketSphinxSpeechFramework framework(
        speech::PocketSphinxSpeechFramework::ModelPaths::debianUSEnglish(), [released] { released.wait(); });
    ManualClock clock;
    MainExecutor main(clock);
    SpeechRecognizer recognizer(framework, main, [] {});
    Session session;
    session.start(recognizer, "en-US");
    for (auto const& frame : recordingFrames()) {
        recognizer.append(frame);
    }
    recognizer.stop();
    main.advance(SpeechRecognizer::audioDrainDelay);
    main.advance(SpeechRecognizer::finalizationTimeoutDelay);
    main.runUntilIdle();
    EXPECT_TRUE(session.ends.empty());

    release.set_value();
    // Jobs run in order on the decoding thread: once this one runs, the dictation's results have been posted.
    std::promise<void> decoded;
    framework.enqueue([&](auto*, std::exception_ptr, std::stop_token) { decoded.set_value(); });
    decoded.get_future().wait();
    main.runUntilIdle();
    ASSERT_EQ(session.ends.size(), 1U);
    ASSERT_TRUE(session.ends[0].succeeded());
    ASSERT_FALSE(session.texts.empty());
    EXPECT_EQ(session.texts.back(), "go forward ten meters");
}

// Cancelling while the model loads returns at once: the main actor never waits for the decoding thread.
TEST(SpeechRecognizerFinalization, CancelDuringModelLoadDoesNotWaitForIt)
{
    std::promise<void> release;
    auto released = release.get_future().share();
    std::promise<void> loading;
    speech::PocketSphinxSpeechFramework framework(
        speech::PocketSphinxSpeechFramework::ModelPaths::debianUSEnglish(), [released, &loading] {
            loading.set_value();
            released.wait();
        });
    ManualClock clock;
    MainExecutor main(clock);
    SpeechRecognizer recognizer(framework, main, [] {});
    Session session;
    session.start(recognizer, "en-US");
    loading.get_future().wait();

    auto cancelled = std::async(std::launch::async, [&] { recognizer.cancel(); });
    bool const returned = cancelled.wait_for(10s) == std::future_status::ready;
    release.set_value();
    cancelled.wait();
    EXPECT_TRUE(returned) << "cancel waited for the model to load";
    main.runUntilIdle();
    EXPECT_TRUE(session.ends.empty());
    EXPECT_TRUE(session.texts.empty());
}

} // namespace
} // namespace lumora
