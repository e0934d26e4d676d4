// The diarizer timeline and the offline Sortformer diarizer, one run of each row:
// - TimelineChunks/<stored>: a 4-slot timeline (stored 0: all finalized frames kept, 1: `maxStoredFrames` 1000) fed
//   chunks of 12 finalized and 7 tentative frames of a four-voice conversation. "first_us" is the mean cost of the
//   first 2,000 chunks of a fresh timeline, "hour1_us" that of 2,000 chunks added after one hour (45,000 frames), and
//   "of_first" their ratio (goal: 1.10 or less). Each is the best of 5 passes.
// - OfflineReference/<minutes>: the front end alone over the recording, then the runtime's own C API running the same
//   windows (the same transposition into the "mel" input), the reference.
// - OfflineDiarize/<minutes>: `processComplete` of the same samples; "of_reference" its ratio to the reference of the
//   same length (goal: 1.05 or less); "growth_MiB" the rise of the anonymous resident peak over the value before the
//   call, "growth_per_hour_MiB" that per hour of audio (linear: the mel matrix of 128 floats per 10 ms is kept whole,
//   beside the front end's padded copy of the samples while it runs).
#include <benchmark/benchmark.h>

#include "engine/OfflineSortformerTestModels.hpp"
#include "engine/diarization/sortformer/OfflineSortformerDiarizer.hpp"
#include "engine/diarization/timeline/DiarizerTimeline.hpp"
#include "engine/foundation/AudioMelSpectrogram.hpp"

#include "ProcessStatus.hpp"
#include "RuntimeApi.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <malloc.h>
#include <map>
#include <vector>

namespace {

using lumora::bench::api;
using lumora::bench::check;
using lumora::bench::statusKilobytes;

double since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Frame f of a conversation where voice (f / 40) % 4 speaks for 30 of every 40 frames.
float activity(std::int64_t frame, std::int64_t slot)
{
    return (frame / 40) % 4 == slot && frame % 40 < 30 ? 0.9F : 0.05F;
}

std::vector<float> block(std::int64_t from, std::int64_t frames)
{
    std::vector<float> values(static_cast<std::size_t>(frames * 4));
    for (std::int64_t f = 0; f < frames; ++f)
        for (std::int64_t s = 0; s < 4; ++s)
            values[static_cast<std::size_t>(f * 4 + s)] = activity(from + f, s);
    return values;
}

// Mean seconds per chunk of `count` chunks added to `timeline` from its cursor on.
double chunkSeconds(velquor::DiarizerTimeline& timeline, int count)
{
    std::vector<std::vector<float>> finalized;
    std::vector<std::vector<float>> tentative;
    auto const from = timeline.numFinalizedFrames();
    for (int c = 0; c < count; ++c) {
        finalized.push_back(block(from + c * 12, 12));
        tentative.push_back(block(from + c * 12 + 12, 7));
    }
    auto const start = std::chrono::steady_clock::now();
    for (int c = 0; c < count; ++c)
        benchmark::DoNotOptimize(timeline.addPredictions(
            std::move(finalized[static_cast<std::size_t>(c)]), std::move(tentative[static_cast<std::size_t>(c)])));
    return since(start) / count;
}

void TimelineChunks(benchmark::State& state)
{
    auto config = velquor::DiarizerTimelineConfig::sortformerDefault;
    if (state.range(0) == 1)
        config.maxStoredFrames = 1000;
    double first = 1e9;
    double later = 1e9;
    for (auto _ : state) {
        for (int pass = 0; pass < 5; ++pass) {
            velquor::DiarizerTimeline fresh(config);
            first = std::min(first, chunkSeconds(fresh, 2000));
            velquor::DiarizerTimeline running(config);
            for (std::int64_t frame = 0; frame < 45000; frame += 12)
                running.addPredictions(block(frame, 12), block(frame + 12, 7));
            later = std::min(later, chunkSeconds(running, 2000));
        }
    }
    state.counters["first_us"] = first * 1e6;
    state.counters["hour1_us"] = later * 1e6;
    state.counters["of_first"] = later / first;
}

std::vector<float> const& recording(int minutes)
{
    static std::map<int, std::vector<float>> recordings;
    auto& samples = recordings[minutes];
    if (samples.empty()) {
        std::vector<velquor::test::VoiceTurn> turns;
        for (double t = 0.5; t + 2.5 < minutes * 60.0; t += 3.0)
            turns.push_back({ static_cast<int>(turns.size() % 4), t, t + 2.5 });
        samples = velquor::test::OfflineSortformerTestModels::shared().voices(turns).samples();
        samples.resize(static_cast<std::size_t>(minutes) * 60 * 16000, 0.0F);
    }
    return samples;
}

std::map<int, double> referenceSeconds;

void OfflineReference(benchmark::State& state)
{
    auto const minutes = static_cast<int>(state.range(0));
    auto const& samples = recording(minutes);
    auto const& models = velquor::test::OfflineSortformerTestModels::shared();
    OrtEnv* env = nullptr;
    check(api().CreateEnv(ORT_LOGGING_LEVEL_ERROR, "bench", &env));
    auto* session = velquor::test::openStandInSession(env, models.path("SortformerOffline") / "model.onnx");
    OrtMemoryInfo* memory = nullptr;
    check(api().CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &memory));
    std::vector<float> mel(128 * 3072);
    std::int32_t length = 0;
    std::int64_t const melShape[] = { 1, 128, 3072 };
    std::int64_t const lengthShape[] = { 1 };
    OrtValue* inputs[2] = {};
    check(api().CreateTensorWithDataAsOrtValue(
        memory, mel.data(), mel.size() * sizeof(float), melShape, 3, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &inputs[0]));
    check(api().CreateTensorWithDataAsOrtValue(
        memory, &length, sizeof(length), lengthShape, 1, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32, &inputs[1]));
    char const* inputNames[] = { "mel", "mel_length" };
    char const* outputNames[] = { "speaker_preds" };
    double checksum = 0;
    for (auto _ : state) {
        auto const start = std::chrono::steady_clock::now();
        velquor::AudioMelSpectrogram front;
        auto const features
            = front.computeFlatTransposed(samples, 0.0F, velquor::AudioMelSpectrogram::PaddingMode::center);
        std::int64_t const frames = features.numFrames;
        for (std::int64_t windowStart = 0;; windowStart += 2272) {
            auto const valid = std::min<std::int64_t>(frames - windowStart, 3072);
            for (std::int64_t j = 0; j < 128; ++j) {
                for (std::int64_t i = 0; i < valid; ++i)
                    mel[static_cast<std::size_t>(j * 3072 + i)]
                        = features.mel[static_cast<std::size_t>((windowStart + i) * 128 + j)];
                std::fill(mel.begin() + j * 3072 + valid, mel.begin() + (j + 1) * 3072, 0.0F);
            }
            length = static_cast<std::int32_t>(valid);
            OrtValue* output = nullptr;
            check(api().Run(session, nullptr, inputNames, inputs, 2, outputNames, 1, &output));
            float* values = nullptr;
            check(api().GetTensorMutableData(output, reinterpret_cast<void**>(&values)));
            checksum += values[0];
            api().ReleaseValue(output);
            if (frames - windowStart < 3072 || windowStart + 2272 >= frames)
                break;
        }
        referenceSeconds[minutes] = since(start);
    }
    benchmark::DoNotOptimize(checksum);
    state.counters["s_per_audio_hour"] = referenceSeconds[minutes] * 60 / minutes;
    api().ReleaseValue(inputs[0]);
    api().ReleaseValue(inputs[1]);
    api().ReleaseMemoryInfo(memory);
    api().ReleaseSession(session);
    api().ReleaseEnv(env);
}

void OfflineDiarize(benchmark::State& state)
{
    auto const minutes = static_cast<int>(state.range(0));
    auto const& samples = recording(minutes);
    velquor::OfflineSortformerDiarizer diarizer(velquor::OfflineSortformerConfig::offlineV2_1, std::nullopt);
    diarizer.initialize(velquor::test::OfflineSortformerTestModels::shared().bundle());
    double seconds = 0;
    double growth = 0;
    std::size_t segments = 0;
    for (auto _ : state) {
        malloc_trim(0);
        auto const before = static_cast<double>(statusKilobytes("RssAnon"));
        lumora::bench::resetPeakResident();
        auto const start = std::chrono::steady_clock::now();
        auto const timeline = diarizer.processComplete(samples);
        seconds = since(start);
        growth = (static_cast<double>(statusKilobytes("VmHWM")) - static_cast<double>(statusKilobytes("RssFile"))
                     - static_cast<double>(statusKilobytes("RssShmem")) - before)
            / 1024;
        for (auto const& [slot, speaker] : timeline->speakers())
            segments += speaker->finalizedSegmentCount();
    }
    state.counters["s_per_audio_hour"] = seconds * 60 / minutes;
    state.counters["of_reference"] = seconds / referenceSeconds[minutes];
    state.counters["growth_MiB"] = growth;
    state.counters["growth_per_hour_MiB"] = growth * 60 / minutes;
    state.counters["segments"] = static_cast<double>(segments);
}

} // namespace

BENCHMARK(TimelineChunks)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(OfflineReference)->Arg(30)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(OfflineDiarize)->Arg(30)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond);
