// The launch warms the system recogniser's model, so that no dictation waits for it to load.
#include "app/LumoraModel.hpp"
#include "audio/CaptureState.hpp"
#include "platform/audio/FileAudioSource.hpp"
#include "platform/audio/InMemoryAudioHardware.hpp"
#include "platform/defaults/InMemoryUserDefaults.hpp"
#include "platform/speech/PocketSphinxSpeechFramework.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace lumora {
namespace {

using namespace std::chrono_literals;

std::filesystem::path const prewarmRecording = "/usr/share/pocketsphinx/test/data/goforward.raw";

std::vector<DictationAudioFrame> prewarmRecordingFrames()
{
    audio::FileAudioSource source(prewarmRecording, audio::AudioFormat { 16000, 1, audio::SampleType::int16 });
    source.open();
    std::vector<DictationAudioFrame> frames;
    // Each read asks for 2048 samples, 128 ms at 16 kHz; a null buffer ends the recording.
    while (auto buffer = source.read(2048)) {
        frames.push_back({ buffer, PCMBytes(2, 0), std::nullopt, true });
    }
    return frames;
}

// Jobs run in order on the decoding thread: once this one ran, everything queued before it has.
void waitForDecodingThread(speech::PocketSphinxSpeechFramework& framework)
{
    // The job refers to this local, so the function has to block until the job has run.
    std::promise<void> reached;
    framework.enqueue([&](auto*, std::exception_ptr, std::stop_token) { reached.set_value(); });
    reached.get_future().wait();
}

TEST(SystemRecognizerPrewarm, TheLaunchLoadsTheModelOnceForEveryDictation)
{
    ASSERT_TRUE(std::filesystem::exists(prewarmRecording)) << "scripts/bootstrap installs pocketsphinx-testdata";
    // Atomic because the load hook runs on the decoding thread while the test reads the count from
    // its own.
    std::atomic<int> loads = 0;
    std::promise<void> firstLoad;
    auto const framework = std::make_shared<speech::PocketSphinxSpeechFramework>(
        speech::PocketSphinxSpeechFramework::ModelPaths::debianUSEnglish(), [&] {
            // A promise can be set only once. Without this guard a second load would throw here
            // instead of being counted and reported by the last check.
            if (++loads == 1) {
                firstLoad.set_value();
            }
        });
    ManualClock clock;
    MainExecutor main(clock);
    InMemoryUserDefaults defaults;
    auto const hardware = std::make_shared<audio::InMemoryAudioHardware>();
    LumoraModel model(LumoraModel::Services { defaults, main, [] { return false; },
                          AudioPlatform { hardware, hardware, [] { return nullptr; }, framework } },
        nullptr, nullptr, LocalUsageStore(defaults), nullptr);

    model.prepare();
    // The launch delay follows the manual clock, so 1900 ms and then 100 ms reach exactly 2 s. The
    // load itself takes real time, hence the real 60 s limit below.
    main.advance(1900ms);
    EXPECT_EQ(loads, 0) << "the launch leaves the first 2 s to the start-up";
    main.advance(100ms);
    // Any job would load the model, so the test waits for the load itself rather than queueing one.
    ASSERT_EQ(firstLoad.get_future().wait_for(60s), std::future_status::ready) << "the launch did not warm the model";

    // Two dictations, because one alone could not show that the model stays loaded from one
    // session to the next.
    for (int dictation = 1; dictation <= 2; ++dictation) {
        SCOPED_TRACE(dictation);
        std::vector<std::string> texts;
        std::optional<RecognitionOutcome> end;
        model.capture().recognizer.start(
            "en-US", {}, [&](std::string const& text) { texts.push_back(text); },
            [&](RecognitionOutcome outcome) { end = std::move(outcome); });
        for (auto const& frame : prewarmRecordingFrames()) {
            model.capture().recognizer.append(frame);
        }
        model.capture().recognizer.stop();
        // Ends the drain, and with it the audio, before the waiting job is queued. In the other
        // order that job could run ahead of the final decoding, and the end would still be missing
        // below.
        main.advance(SpeechRecognizer::audioDrainDelay);
        waitForDecodingThread(*framework);
        // The decoding thread only posts its results; the callbacks that fill texts and end run
        // here.
        main.runUntilIdle();
        ASSERT_TRUE(end);
        EXPECT_TRUE(end->succeeded());
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.back(), "go forward ten meters");
    }
    // Still the launch's own load: neither dictation caused another.
    EXPECT_EQ(loads, 1);
}

} // namespace
} // namespace lumora
