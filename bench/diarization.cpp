// The chunked diarizer over disk-backed recordings of synthetic voices (the tests' designed models and voices), one
// run of each row, with the arguments hours/voices: 1/2 and 2/2 typical, 1/3 the worst case:
// - RuntimeAlone: the runtime's own C API making the same predictions over the same file (the segmentation of every
//   chunk, then the embedding of every local speaker active in 10 frames or more), the reference;
// - Diarize: `performCompleteDiarization` of a DiskBackedAudioSampleSource. "s_per_audio_hour" is the wall
//   time per hour of audio, "of_runtime" its ratio to the reference of the same length (goal: 1.10 or less),
//   "of_1h" the 2 h wall time over the 1 h one (goal: 2.1 or less);
//   "peak_anon_MiB" the largest anonymous resident memory seen after any chunk (RssAnon), "growth_MiB" its rise over
//   the value before the call, and "peak_of_1h" the 2 h peak over the 1 h peak (goal: 1.10 or less).
#include <benchmark/benchmark.h>

#include "engine/DiarizerTestModels.hpp"
#include "engine/SyntheticVoices.hpp"
#include "engine/diarization/DiarizerManager.hpp"
#include "engine/foundation/DiskBackedAudioSampleSource.hpp"

#include "BenchFolder.hpp"
#include "ProcessStatus.hpp"
#include "RuntimeApi.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <malloc.h>
#include <map>
#include <string>
#include <vector>

namespace {

using lumora::bench::statusKilobytes;

namespace fs = std::filesystem;
using lumora::bench::api;
using lumora::bench::check;
using velquor::DiskBackedAudioSampleSource;

constexpr std::int64_t rate = 16000;
constexpr std::int64_t chunk = 160000;
constexpr std::int64_t frames = 589;
constexpr double hourSeconds = 3600;

// The recordings, each written on first use: two voices taking turns (the typical case) for one and two hours, the
// second hour carrying the same conversation on, and three voices in turn (the worst case: three local speakers to
// embed in most chunks) for one hour.
struct Recordings {
    fs::path folder = lumora::bench::makeBenchFolder();

    static Recordings& shared()
    {
        static Recordings recordings;
        return recordings;
    }

    fs::path file(int hours, int voices)
    {
        auto const path = folder / (std::to_string(hours) + "h-" + std::to_string(voices) + "v.raw");
        if (fs::exists(path)) {
            return path;
        }
        auto const order = voices == 3 ? std::vector<int> { 0, 1, 2 } : std::vector<int> { 0, 1 };
        velquor::test::SyntheticVoices const speech(
            velquor::test::SyntheticVoices::conversation(hours * hourSeconds, order, 3));
        std::vector<float> block(static_cast<std::size_t>(chunk));
        std::ofstream out(path, std::ios::binary);
        auto const total = static_cast<std::int64_t>(hours * hourSeconds) * rate;
        for (std::int64_t offset = 0; offset < total; offset += chunk) {
            auto const count = std::min(chunk, total - offset);
            speech.render(block.data(), offset, count);
            out.write(reinterpret_cast<char const*>(block.data()), static_cast<std::streamsize>(count * 4));
        }
        return path;
    }

    ~Recordings() { fs::remove_all(folder); }
};

DiskBackedAudioSampleSource openRecording(int hours, int voices)
{
    auto const path = Recordings::shared().file(hours, voices);
    return DiskBackedAudioSampleSource(DiskBackedAudioSampleSource::MappedData::map(path), path);
}

// By hours + 10 x voices.
std::map<int, double> referenceSeconds;
std::map<int, double> diarizeSeconds;
std::map<int, double> peakMiB;

double since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

OrtValue* tensor(OrtMemoryInfo* memory, std::vector<float>& data, std::vector<std::int64_t> const& shape)
{
    OrtValue* value = nullptr;
    check(api().CreateTensorWithDataAsOrtValue(memory, data.data(), data.size() * sizeof(float), shape.data(),
        shape.size(), ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &value));
    return value;
}

void RuntimeAlone(benchmark::State& state)
{
    auto const hours = static_cast<int>(state.range(0));
    auto const voices = static_cast<int>(state.range(1));
    auto const key = hours + 10 * voices;
    auto const& models = velquor::test::DiarizerTestModels::shared();
    auto const source = openRecording(hours, voices);
    OrtEnv* env = nullptr;
    check(api().CreateEnv(ORT_LOGGING_LEVEL_ERROR, "bench", &env));
    auto* segmentation = velquor::test::openStandInSession(env, models.path("pyannote_segmentation") / "model.onnx");
    auto* embedding = velquor::test::openStandInSession(env, models.path("wespeaker_v2") / "model.onnx");
    OrtMemoryInfo* memory = nullptr;
    check(api().CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &memory));

    std::vector<float> audio(static_cast<std::size_t>(chunk));
    std::vector<float> waveform(static_cast<std::size_t>(3 * chunk));
    std::vector<float> mask(static_cast<std::size_t>(3 * frames));
    auto* audioValue = tensor(memory, audio, { 1, 1, chunk });
    auto* waveformValue = tensor(memory, waveform, { 3, chunk });
    auto* maskValue = tensor(memory, mask, { 3, frames });
    char const* segmentationInput[] = { "audio" };
    char const* segmentationOutput[] = { "segments" };
    char const* embeddingInputs[] = { "waveform", "mask" };
    char const* embeddingOutput[] = { "embedding" };
    constexpr std::array<std::array<float, 3>, 7> powerset { { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 },
        { 1, 1, 0 }, { 1, 0, 1 }, { 0, 1, 1 } } };

    auto const total = source.sampleCount();
    double checksum = 0;
    for (auto _ : state) {
        auto const start = std::chrono::steady_clock::now();
        for (std::int64_t offset = 0; offset < total; offset += chunk) {
            std::fill(audio.begin(), audio.end(), 0.0F);
            source.copySamples(audio.data(), offset, std::min(chunk, total - offset));
            OrtValue* scores = nullptr;
            check(api().Run(segmentation, nullptr, segmentationInput, &audioValue, 1, segmentationOutput, 1, &scores));
            float* values = nullptr;
            check(api().GetTensorMutableData(scores, reinterpret_cast<void**>(&values)));
            std::array<std::vector<float>, 3> masks;
            std::array<float, 3> sums {};
            for (auto& speaker : masks) {
                speaker.assign(frames, 0.0F);
            }
            for (std::int64_t f = 0; f < frames; ++f) {
                auto const* row = values + f * 7;
                auto const best = std::max_element(row, row + 7) - row;
                auto const& flags = powerset[static_cast<std::size_t>(best)];
                if (flags[0] + flags[1] + flags[2] < 2) {
                    for (std::size_t s = 0; s < 3; ++s) {
                        masks[s][static_cast<std::size_t>(f)] = flags[s];
                        sums[s] += flags[s];
                    }
                }
            }
            api().ReleaseValue(scores);
            std::copy(audio.begin(), audio.end(), waveform.begin());
            for (std::size_t s = 0; s < 3; ++s) {
                if (sums[s] < 10) {
                    continue;
                }
                std::copy(masks[s].begin(), masks[s].end(), mask.begin());
                OrtValue* inputs[] = { waveformValue, maskValue };
                OrtValue* output = nullptr;
                check(api().Run(embedding, nullptr, embeddingInputs, inputs, 2, embeddingOutput, 1, &output));
                check(api().GetTensorMutableData(output, reinterpret_cast<void**>(&values)));
                checksum += values[0];
                api().ReleaseValue(output);
            }
            if ((offset / chunk) % 64 == 63) {
                source.releasePagesBefore(offset + chunk);
            }
        }
        referenceSeconds[key] = since(start);
    }
    benchmark::DoNotOptimize(checksum);
    state.counters["s_per_audio_hour"] = referenceSeconds[key] / hours;
    for (auto* value : { audioValue, waveformValue, maskValue }) {
        api().ReleaseValue(value);
    }
    api().ReleaseMemoryInfo(memory);
    api().ReleaseSession(embedding);
    api().ReleaseSession(segmentation);
    api().ReleaseEnv(env);
}

void Diarize(benchmark::State& state)
{
    auto const hours = static_cast<int>(state.range(0));
    auto const voices = static_cast<int>(state.range(1));
    auto const key = hours + 10 * voices;
    auto const& models = velquor::test::DiarizerTestModels::shared();
    auto const source = openRecording(hours, voices);
    std::size_t segments = 0;
    double growth = 0;
    for (auto _ : state) {
        velquor::DiarizerManager manager;
        manager.initialize(
            velquor::DiarizerModels::load(models.path("pyannote_segmentation"), models.path("wespeaker_v2")));
        malloc_trim(0); // what earlier rows freed goes back, so the call starts from what it holds
        auto const before = statusKilobytes("RssAnon");
        std::int64_t peak = before;
        auto const start = std::chrono::steady_clock::now();
        auto const result = manager.performCompleteDiarization(
            source, rate, 0, [&](double) { peak = std::max(peak, statusKilobytes("RssAnon")); });
        diarizeSeconds[key] = since(start);
        segments = result.segments.size();
        peakMiB[key] = static_cast<double>(peak) / 1024.0;
        growth = static_cast<double>(peak - before) / 1024.0;
    }
    state.counters["segments"] = static_cast<double>(segments);
    state.counters["s_per_audio_hour"] = diarizeSeconds[key] / hours;
    state.counters["of_runtime"] = referenceSeconds[key] > 0 ? diarizeSeconds[key] / referenceSeconds[key] : 0;
    state.counters["peak_anon_MiB"] = peakMiB[key];
    state.counters["growth_MiB"] = growth;
    auto const oneHour = 1 + 10 * voices;
    if (hours == 2 && diarizeSeconds[oneHour] > 0) {
        state.counters["of_1h"] = diarizeSeconds[key] / diarizeSeconds[oneHour];
        state.counters["peak_of_1h"] = peakMiB[key] / peakMiB[oneHour];
    }
}

} // namespace

// Arguments: hours, voices.
BENCHMARK(RuntimeAlone)->Args({ 1, 2 })->Args({ 2, 2 })->Args({ 1, 3 })->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(Diarize)->Args({ 1, 2 })->Args({ 2, 2 })->Args({ 1, 3 })->Unit(benchmark::kSecond)->Iterations(1);
