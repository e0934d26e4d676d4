#include "audio/ModernAppleSpeechRecognizer.hpp"

#include "platform/speech/SpeechError.hpp"

#include <gtest/gtest.h>

namespace lumora {
namespace {

using namespace std::chrono_literals;

// The dictation session opened the microphone for the start: a backend factory that throws must not leave it open.
TEST(ModernAppleSpeechRecognizerFactory, AThrowingFactoryReleasesTheCaptureAndStaysIdle)
{
    ManualClock clock;
    MainExecutor main(clock);
    int captureReleases = 0;
    ModernAppleSpeechRecognizer recognizer(
        main, [&] { ++captureReleases; },
        [](std::string const&) -> std::shared_ptr<ModernSpeechBackend> {
            throw speech::SpeechError(speech::SpeechError::Kind::decoderFailed, "no assets");
        });
    std::vector<RecognitionOutcome> ends;
    EXPECT_THROW(recognizer.start("fr-FR", {}, nullptr, [&](RecognitionOutcome outcome) { ends.push_back(outcome); }),
        speech::SpeechError);
    EXPECT_EQ(captureReleases, 1);
    EXPECT_FALSE(recognizer.lifecycle().activeID);
    recognizer.stop();
    main.advance(10s);
    EXPECT_TRUE(ends.empty());
}

} // namespace
} // namespace lumora
