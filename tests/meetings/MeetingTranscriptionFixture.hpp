#pragma once

// The on-device meeting transcriber over real parts: recordings written by the recorder's own WAV writer, the
// production Parakeet recogniser over the designed bundle from the loopback hub, and a main actor on its own loop.
#include "app/LocalizedCatalogStore.hpp"
#include "audio/MeetingAudioFileWriter.hpp"
#include "engine/ParakeetBundleHub.hpp"
#include "meetings/LocalMeetingTranscriber.hpp"
#include "recognizers/ToneAudio.hpp"
#include "recognizers/local/LocalWhisperRecognizer.hpp"
#include "recognizers/local/ParakeetSpeechRecognizer.hpp"
#include "recognizers/local/VelquorParakeetEngine.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/SyncWait.hpp"
#include "runtime/ThreadPool.hpp"

#include <algorithm>
#include <functional>
#include <mutex>
#include <stdexcept>

namespace lumora::test {

// Interleaves the channels (of equal length) into a recording as the recorder writes it.
inline void writeRecording(std::filesystem::path const& path, std::vector<PCMBytes> const& channels)
{
    MeetingAudioFileWriter writer(path, static_cast<int>(channels.size()));
    PCMBytes frames;
    for (std::size_t at = 0; at + 1 < channels.at(0).size(); at += 2) {
        for (auto const& channel : channels) {
            frames.push_back(channel.at(at));
            frames.push_back(channel.at(at + 1));
        }
    }
    writer.append(frames);
    writer.finish();
}

// Engine samples as 16-bit PCM, clamped to the 16-bit range.
inline PCMBytes pcm16Of(std::vector<float> const& samples)
{
    PCMBytes pcm;
    for (auto const sample : samples) {
        auto const value = static_cast<std::int16_t>(std::clamp(sample * 32768.0F, -32768.0F, 32767.0F));
        pcm.push_back(static_cast<std::uint8_t>(value & 0xFF));
        pcm.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
    }
    return pcm;
}

inline PCMBytes silence(double seconds) { return PCMBytes(static_cast<std::size_t>(seconds * 16000) * 2, 0); }

inline PCMBytes joined(std::vector<PCMBytes> const& parts)
{
    PCMBytes all;
    for (auto const& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Answers with the turns it is given, or throws.
class ScriptedDiarizer final : public MeetingDiarizing {
public:
    Task<std::vector<MeetingSpeakerTurn>> diarize(
        std::shared_ptr<velquor::AudioSampleSource const> samples, std::int64_t) override
    {
        sampleCounts.push_back(samples->sampleCount());
        if (failure) {
            std::rethrow_exception(failure);
        }
        co_return turns;
    }

    std::vector<MeetingSpeakerTurn> turns;
    std::exception_ptr failure;
    std::vector<std::int64_t> sampleCounts;
};

class MeetingTranscriptionTest : public velquor::test::HubTest {
protected:
    void SetUp() override
    {
        HubTest::SetUp();
        LanguageOverrideBox::shared().setStored("fr");
        velquor::test::serveV3Bundle(hub);
        syncWait(engine->prepare());
        transcriber.useParakeet = [this] {
            calls.push_back("useParakeet");
            return parakeetChosen;
        };
        transcriber.localeIdentifier = [this] {
            calls.push_back("localeIdentifier");
            return std::string("fr-FR");
        };
        transcriber.isAvailable = [this] {
            calls.push_back("isAvailable");
            return available;
        };
        transcriber.engine = [this](bool useParakeet) {
            auto real = LocalMeetingTranscriber::recognizer(useParakeet, parakeet, whisper);
            return LocalMeetingTranscriber::Recognize([this, real](PCMBytes audio, std::string locale) {
                return recognized(this, real, std::move(audio), std::move(locale));
            });
        };
        transcriber.mainActor = &main;
        transcriber.background = &background;
        transcriber.scratchFolder = folder.path();
        main.start(); // recognitions run longer than a loop driven by hand may go without work
    }

    void TearDown() override
    {
        main.stop();
        LanguageOverrideBox::shared().setStored(std::nullopt);
        HubTest::TearDown();
    }

    // Nothing installed: every recognition it is given fails with its not-installed text.
    LocalWhisperRecognizer whisper;

    MeetingTranscribing::Result transcribe(
        std::filesystem::path const& audio, MeetingSource source, std::string locale = "en-US")
    {
        return syncWait(main, transcriber.transcribe(audio, source, std::move(locale)));
    }

    std::filesystem::path recording(std::string const& name, std::vector<PCMBytes> const& channels)
    {
        auto const path = folder.path() / name;
        writeRecording(path, channels);
        return path;
    }

    static Task<std::string> recognized(
        MeetingTranscriptionTest* self, LocalMeetingTranscriber::Recognize real, PCMBytes audio, std::string locale)
    {
        {
            std::lock_guard lock(self->mutex);
            self->pieces.push_back({ audio.size(), locale });
        }
        if (self->script) {
            co_return self->script(audio.size());
        }
        co_return co_await real(std::move(audio), std::move(locale));
    }

    struct Piece {
        std::size_t bytes;
        std::string locale;
    };

    ManualClock mainClock;
    MainExecutor main { mainClock };
    ThreadPool background { 2 };
    std::shared_ptr<VelquorParakeetEngine> engine
        = VelquorParakeetEngine::create({ folder.path() / "Models" / velquor::folderName(velquor::Repo::parakeetV3),
            &pool, velquor::BundleHub::standard() });
    ParakeetSpeechRecognizer parakeet { main, engine, [] {}, &background };
    LocalMeetingTranscriber transcriber;
    bool available = true;
    bool parakeetChosen = true;
    std::vector<std::string> calls;
    // Replaces the recogniser's answer (by piece size) where a test needs a failure or a blank.
    std::function<std::string(std::size_t bytes)> script;
    std::mutex mutex; // guards: pieces
    std::vector<Piece> pieces;
    ToneAudio const tone = ToneAudio::named("tones_12s");
};

} // namespace lumora::test
