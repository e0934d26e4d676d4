/*
 * Runs a dictation's audio capture on simulated hardware, with a WAV file in place of the
 * microphone, and checks where its bytes end up. The fixture writes the file, then builds a model
 * whose audio engine reads it and whose recordings go to a store in the same temporary folder. One
 * test lets the capture run until the recogniser has counted the full file, then compares that
 * total with the takeover buffer, the relay and the kept recording. The other makes the start fail
 * and checks that no recording is left behind.
 */
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/LumoraModel.hpp"
#include "audio/CaptureState.hpp"
#include "audio/DictationAudioStore.hpp"
#include "audio/MeetingAudioFileWriter.hpp"
#include "dictation/CountingRecognizer.hpp"
#include "dictation/DictationProviderRelay.hpp"
#include "dictation/DictationState.hpp"
#include "dictation/DictationTakeoverAudio.hpp"
#include "library/LibraryState.hpp"
#include "platform/audio/FileAudioSource.hpp"
#include "platform/audio/InMemoryAudioHardware.hpp"
#include "platform/audio/SourceAudioEngine.hpp"
#include "platform/defaults/InMemoryUserDefaults.hpp"
#include "platform/speech/ScriptedSpeechFramework.hpp"
#include "runtime/MainExecutor.hpp"
#include "support/TemporaryFolder.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;

using test::CountingRecognizer;

class DictationCapture : public testing::Test {
protected:
    DictationCapture()
    {
        hardware->addDevice(audio::InMemoryAudioHardware::Device::make(1, "mic-1", "Micro"));
        hardware->setDefaultInput(1);
        writeSpokenFile();
    }

    // One second of a loud 16 kHz square wave, read by the capture as its
    // microphone.
    void writeSpokenFile()
    {
        MeetingAudioFileWriter writer(sourceFile, 1);
        std::vector<std::uint8_t> bytes;
        // Twenty samples high and twenty low make a period of 40 samples, which is 400 Hz at 16
        // kHz.
        for (int i = 0; i < sourceSamples; ++i) {
            std::int16_t const sample = (i / 20) % 2 == 0 ? 12000 : -12000;
            // Samples go out as 16-bit values, low byte first: -12000 is 0xD120 and is written as
            // 20 D1.
            bytes.push_back(static_cast<std::uint8_t>(sample & 0xff));
            bytes.push_back(static_cast<std::uint8_t>((sample >> 8) & 0xff));
        }
        writer.append(bytes);
        writer.finish();
    }

    std::unique_ptr<LumoraModel> makeModel(AudioPlatform platform)
    {
        auto model = std::make_unique<LumoraModel>(
            LumoraModel::Services { defaults, main, [] { return false; }, std::move(platform) }, nullptr, nullptr,
            LocalUsageStore(defaults), store);
        // The frame test expects a finished recording, so a retention period is chosen before any
        // capture can start.
        model->library().dictationAudioRetention = DictationAudioRetention::sevenDays;
        return model;
    }

    AudioPlatform filePlatform()
    {
        return { hardware, hardware,
            [path = sourceFile] {
                // This pacing hands audio over as fast as it is taken, so a test need not wait out
                // the second of sound.
                return std::make_unique<audio::SourceAudioEngine>(
                    std::make_shared<audio::FileAudioSource>(path), audio::SourceAudioEngine::Pacing::asFastAsConsumed);
            },
            std::make_shared<speech::ScriptedSpeechFramework>() };
    }

    static constexpr int sourceSamples = 16000;
    // Has to stay ahead of sourceFile and store, whose paths are built from it during
    // initialisation; clock likewise has to precede main.
    test::TemporaryFolder folder;
    std::filesystem::path const sourceFile = folder.path() / "spoken.wav";
    ManualClock clock;
    MainExecutor main { clock };
    InMemoryUserDefaults defaults;
    std::shared_ptr<audio::InMemoryAudioHardware> hardware = std::make_shared<audio::InMemoryAudioHardware>();
    std::shared_ptr<DictationAudioStore> store = std::make_shared<DictationAudioStore>(folder.path() / "support");
};

TEST_F(DictationCapture, EveryFrameReachesRecogniserBufferCountAndRecording)
{
    auto const model = makeModel(filePlatform());
    model->dictation().takeoverBuffer = std::make_shared<DictationTakeoverAudio>();
    CountingRecognizer recognizer;
    model->dictation().startAudioCapture(recognizer, {});

    std::size_t const expectedBytes = sourceSamples * 2;
    // Waits for all 32000 bytes (16000 samples of 2 bytes) before stopping, since a stop in
    // mid-file would break the exact totals below.
    ASSERT_TRUE(recognizer.waitForBytes(expectedBytes));
    model->capture().dictationAudioSession.stop();

    auto const [frames, bytes] = recognizer.framesAndBytes();
    EXPECT_GT(frames, 1u);
    EXPECT_EQ(bytes, expectedBytes);
    EXPECT_EQ(model->dictation().takeoverBuffer->byteCount(), expectedBytes);
    // The speech count is checked against bounds, not an exact value: some of the audio must count
    // as speech, and no more than was captured.
    EXPECT_GT(model->dictation().dictationRelay->speechBytes(), 0u);
    EXPECT_LE(model->dictation().dictationRelay->speechBytes(), expectedBytes);
    auto const kept = store->finishRecording(UUID::random());
    ASSERT_TRUE(kept.has_value());
    // A 44-byte WAV header and 32000 bytes of samples: 32044 in all, so no frame was dropped or
    // written twice.
    EXPECT_EQ(std::filesystem::file_size(*kept), 44 + expectedBytes);
}

TEST_F(DictationCapture, FailedStartDiscardsThePendingRecordingAndThrowsTheRecognisersError)
{
    auto const model = makeModel(AudioPlatform::standard());
    CountingRecognizer recognizer;
    try {
        model->dictation().startAudioCapture(recognizer, {});
        // FAIL returns from the test, so the checks on the store run only once the expected
        // exception has been caught.
        FAIL() << "the capture started without an input";
    } catch (std::runtime_error const& error) {
        EXPECT_STREQ(error.what(), "microphone unavailable (counting recogniser)");
    }
    EXPECT_FALSE(std::filesystem::exists(store->directory() / DictationAudioStore::pendingFileName));
    EXPECT_FALSE(store->finishRecording(UUID::random()).has_value());
}

} // namespace
} // namespace lumora
