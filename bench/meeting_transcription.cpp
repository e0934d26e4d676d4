// A stopped meeting of one and of two hours in stereo (microphone left, system audio right, speech of 3 s between
// pauses of 1 s on both sides), transcribed by the on-device transcriber with an instant recogniser and a diarizer
// that reads its channel in the engine's 10 s chunks and answers a turn every 20 s. Both lengths run in the same
// iteration; the hour is the reference of the two hours. Goals: the two hours within 2.1x the hour's wall time, and
// their peak resident memory within 10 % of the hour's and under 256 MB, since the recording is read piece by piece
// (an hour of stereo is 230 MB). Typical: the recorder's own WAV, read in place; worst: a mono WAV for a meeting of
// both sources, which goes through the decoder into scratch files. Beside them, the system audio as two synthetic
// voices diarized by the speech engine's diarizer over the tests' designed models, fetched from a loopback hub.
#include <benchmark/benchmark.h>

#include "BenchFolder.hpp"
#include "ProcessStatus.hpp"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>

#include "audio/MeetingAudioFileWriter.hpp"
#include "engine/DiarizerTestModels.hpp"
#include "engine/ParakeetBundleHub.hpp"
#include "engine/SyntheticVoices.hpp"
#include "engine/foundation/ModelRegistry.hpp"
#include "engine/foundation/download/ModelHub.hpp"
#include "meetings/LocalMeetingTranscriber.hpp"
#include "meetings/VelquorMeetingDiarizer.hpp"
#include "runtime/SyncWait.hpp"
#include "runtime/ThreadPool.hpp"
#include "support/LoopbackHub.hpp"

namespace {

using namespace lumora;

constexpr int rate = 16000;

// `hours` of speech-like audio, written a second at a time; with `voices`, the right side is two synthetic voices.
void writeMeeting(std::filesystem::path const& path, int hours, int channels, bool voices)
{
    std::optional<velquor::test::SyntheticVoices> conversation;
    if (voices) {
        conversation.emplace(velquor::test::SyntheticVoices::conversation(hours * 3600.0, { 0, 1 }, 17));
    }
    MeetingAudioFileWriter writer(path, channels);
    std::vector<std::uint8_t> second(static_cast<std::size_t>(rate) * 2 * static_cast<std::size_t>(channels));
    std::vector<float> right(rate);
    for (int s = 0; s < hours * 3600; ++s) {
        bool const voiced = s % 4 != 3;
        if (conversation) {
            conversation->render(right.data(), static_cast<std::int64_t>(s) * rate, rate);
        }
        for (int i = 0; i < rate; ++i) {
            auto const tone = voiced ? static_cast<std::int16_t>(6000 * std::sin(2 * M_PI * 220 * i / rate)) : 0;
            for (int c = 0; c < channels; ++c) {
                auto const value = conversation && c == 1
                    ? static_cast<std::int16_t>(std::clamp(right[i] * 32768.0F, -32768.0F, 32767.0F))
                    : tone;
                auto* at = second.data() + (static_cast<std::size_t>(i) * channels + c) * 2;
                at[0] = static_cast<std::uint8_t>(value & 0xFF);
                at[1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
            }
        }
        writer.append(second);
    }
    writer.finish();
}

// The diarizer's designed models on a loopback hub, which the engine's diarizer downloads from once.
struct DiarizerHub {
    lumora::test::LoopbackHub hub;
    std::filesystem::path models;

    explicit DiarizerHub(std::filesystem::path const& folder)
        : models(folder / "Models" / velquor::folderName(velquor::Repo::diarizer))
    {
        auto const& designed = velquor::test::DiarizerTestModels::shared();
        velquor::test::serveModelFolder(
            hub, velquor::Repo::diarizer, "pyannote_segmentation.mlmodelc", designed.path("pyannote_segmentation"));
        velquor::test::serveModelFolder(
            hub, velquor::Repo::diarizer, "wespeaker_v2.mlmodelc", designed.path("wespeaker_v2"));
        velquor::ModelRegistry::setBaseURL(hub.baseURL());
        velquor::ModelHub::setSessionConfiguration(hub.clientConfiguration());
    }
};

class ReadingDiarizer final : public MeetingDiarizing {
public:
    Task<std::vector<MeetingSpeakerTurn>> diarize(
        std::shared_ptr<velquor::AudioSampleSource const> samples, std::int64_t sampleRate) override
    {
        std::vector<float> chunk(160000);
        double energy = 0;
        for (std::int64_t at = 0; at < samples->sampleCount(); at += 160000) {
            samples->copySamples(chunk.data(), at, 160000);
            energy += chunk[0];
        }
        benchmark::DoNotOptimize(energy);
        std::vector<MeetingSpeakerTurn> turns;
        auto const seconds = static_cast<double>(samples->sampleCount()) / static_cast<double>(sampleRate);
        for (double start = 0; start + 20 <= seconds; start += 20) {
            turns.push_back({ static_cast<int>(start / 20) % 2 == 0 ? "1" : "2", start, start + 19.5 });
        }
        co_return turns;
    }
};

struct Fixture {
    std::filesystem::path folder = bench::makeBenchFolder();
    ThreadPool background { 1 };
    LocalMeetingTranscriber transcriber;

    Fixture()
    {
        transcriber.useParakeet = [] { return true; };
        transcriber.localeIdentifier = [] { return std::string("fr-FR"); };
        transcriber.isAvailable = [] { return true; };
        transcriber.engine = [](bool) {
            return LocalMeetingTranscriber::Recognize(
                [](PCMBytes audio, std::string) -> Task<std::string> { co_return audio.empty() ? "" : "mot"; });
        };
        transcriber.diarizer = std::make_shared<ReadingDiarizer>();
        transcriber.background = &background;
        transcriber.scratchFolder = folder;
    }
    ~Fixture()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    std::filesystem::path const& meeting(int hours, int channels, bool voices)
    {
        auto& path = files[hours * 100 + channels * 10 + (voices ? 1 : 0)];
        if (path.empty()) {
            path = folder
                / ("meeting-" + std::to_string(hours) + "h-" + std::to_string(channels) + (voices ? "-voices" : "")
                    + ".wav");
            writeMeeting(path, hours, channels, voices);
        }
        return path;
    }

    // The engine's diarizer in place of the reading one, from the first call on.
    void useEngineDiarizer()
    {
        if (!hub) {
            hub.emplace(folder);
            transcriber.diarizer
                = VelquorMeetingDiarizer::create({ hub->models, &background, velquor::BundleHub::standard() });
        }
    }

    std::map<int, std::filesystem::path> files;
    std::optional<DiarizerHub> hub;
};

Fixture& fixture()
{
    static Fixture shared;
    return shared;
}

struct Run {
    double seconds = 0;
    double peakMegabytes = 0;
    std::size_t segments = 0;
};

Run transcribed(Fixture& f, std::filesystem::path const& file)
{
    bench::resetPeakResident();
    auto const start = std::chrono::steady_clock::now();
    auto const result
        = syncWait(f.transcriber.transcribe(file, MeetingSource::microphoneAndSystemAudio, std::string()));
    Run run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakMegabytes = static_cast<double>(bench::statusKilobytes("VmHWM")) / 1024.0;
    run.segments = result.segments.size();
    return run;
}

void BM_TwoHoursBesideOneHour(benchmark::State& state)
{
    auto& f = fixture();
    bool const engine = state.range(0) == 3;
    int const channels = engine ? 2 : static_cast<int>(state.range(0));
    if (engine) {
        f.useEngineDiarizer();
    }
    auto const& hour = f.meeting(1, channels, engine);
    auto const& twoHours = f.meeting(2, channels, engine);
    if (engine) {
        transcribed(f, hour); // the download and the models' first run stay out of the figures
    }
    Run one;
    Run two;
    for (auto _ : state) {
        auto const a = transcribed(f, hour);
        auto const b = transcribed(f, twoHours);
        if (b.segments < a.segments * 3 / 2 || a.segments < 3600 / 20) {
            state.SkipWithError("the meeting lost pieces");
            break;
        }
        one.seconds += a.seconds;
        two.seconds += b.seconds;
        one.peakMegabytes = std::max(one.peakMegabytes, a.peakMegabytes);
        two.peakMegabytes = std::max(two.peakMegabytes, b.peakMegabytes);
    }
    auto const iterations = static_cast<double>(state.iterations());
    state.counters["s_per_audio_hour_1h"] = one.seconds / iterations;
    state.counters["s_per_audio_hour_2h"] = two.seconds / iterations / 2;
    state.counters["time_ratio"] = two.seconds / one.seconds;
    state.counters["peak_MB_1h"] = one.peakMegabytes;
    state.counters["peak_MB_2h"] = two.peakMegabytes;
    state.counters["peak_ratio"] = two.peakMegabytes / one.peakMegabytes;
}
// 2: the recorder's stereo WAV, read in place (typical); 1: a mono WAV, decoded into scratch files (worst); 3: the
// stereo WAV with two voices on the right, diarized by the engine.
BENCHMARK(BM_TwoHoursBesideOneHour)->Arg(2)->Arg(1)->Arg(3)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(5);

} // namespace
