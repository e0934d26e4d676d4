#include "audio/DictationAudioSession.hpp"
#include "audio/SpeechRecognizer.hpp"
#include "platform/audio/FileAudioSource.hpp"
#include "platform/audio/GeneratedAudioSource.hpp"
#include "platform/audio/InMemoryAudioHardware.hpp"
#include "platform/audio/SourceAudioEngine.hpp"
#include "platform/speech/PocketSphinxSpeechFramework.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace lumora {
namespace {

using namespace std::chrono_literals;

// A real recording played through the engine stand-in, the shared capture and the system recogniser on PocketSphinx.
TEST(SpeechRecognizerEndToEndTest, RecognisesARecordingWithPartialAndFinalText)
{
    std::filesystem::path const recording = "/usr/share/pocketsphinx/test/data/goforward.raw";
    ASSERT_TRUE(std::filesystem::exists(recording)) << "scripts/bootstrap installs pocketsphinx-testdata";
    ASSERT_TRUE(speech::PocketSphinxSpeechFramework::ModelPaths::debianUSEnglish().exist());

    // Said three times: long enough for the decoder to stream before the end of audio.
    auto samples = std::make_shared<std::vector<float>>();
    for (int i = 0; i < 3; ++i) {
        audio::FileAudioSource file(recording, audio::AudioFormat { 16000, 1, audio::SampleType::int16 });
        file.open();
        while (auto buffer = file.read(4096)) {
            for (std::uint32_t frame = 0; frame < buffer->frameLength(); ++frame) {
                samples->push_back(buffer->sampleAsFloat(frame, 0));
            }
        }
    }
    ManualClock clock; // drives the recogniser's timers; the engine plays in real time on the system clock
    MainExecutor main(clock);
    audio::InMemoryAudioHardware hardware;
    audio::SourceAudioEngine* engine = nullptr;
    DictationAudioSession session({ [&] {
                                       auto made = std::make_unique<audio::SourceAudioEngine>(
                                           std::make_shared<audio::GeneratedAudioSource>(
                                               audio::AudioFormat { 16000, 1, audio::SampleType::float32 },
                                               samples->size(), [samples](std::uint64_t i) { return (*samples)[i]; }));
                                       engine = made.get();
                                       return made;
                                   },
        hardware, hardware, SystemClock::shared() });
    speech::PocketSphinxSpeechFramework framework;
    // Loaded before the dictation, as a prewarm does: otherwise all the audio can arrive during the load and only
    // the final text comes.
    std::promise<void> loaded;
    framework.enqueue([&](auto*, std::exception_ptr, std::stop_token) { loaded.set_value(); });
    loaded.get_future().wait();
    SpeechRecognizer recognizer(framework, main, [&] { session.stop(); });

    std::vector<std::string> texts;
    std::optional<RecognitionOutcome> end;
    recognizer.start(
        "en-US", { "forward" }, [&](std::string const& text) { texts.push_back(text); },
        [&](RecognitionOutcome outcome) { end = outcome; });
    session.start(
        {}, recognizer.requiredAudioFormats(), [&](DictationAudioFrame const& frame) { recognizer.append(frame); });
    engine->waitUntilSourceDrained();
    // On a busy machine the decoder streams behind the real-time capture: the audio ends once a partial hypothesis
    // has come.
    for (int i = 0; i < 3000 && texts.empty(); ++i) {
        main.runUntilIdle();
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_FALSE(texts.empty()) << "a partial hypothesis while the audio streams";

    recognizer.stop();
    main.advance(SpeechRecognizer::audioDrainDelay); // the capture has played all: no frame ends the drain
    EXPECT_FALSE(session.isRunning()) << "the end of audio releases the capture";
    for (int i = 0; i < 3000 && !end; ++i) {
        main.runUntilIdle();
        std::this_thread::sleep_for(10ms);
    }

    ASSERT_TRUE(end);
    EXPECT_TRUE(end->succeeded());
    ASSERT_GE(texts.size(), 2U) << "the final text comes after the partial hypotheses";
    EXPECT_EQ(texts.back(), "go forward ten meters go forward ten meters go forward ten meters");
}

} // namespace
} // namespace lumora
