// CTC log-probabilities of long audio through a random-weight CTC bundle of the 110M size (bench/ctc_models.py), beside
// the runtime's own calls for the same predictions in the same run: one mel and one encoder run per 15 s pass, a pass
// every 13 s. "of_runtime" is the spotter's time over the runtime's; "peakBeyondRowsMB" the resident peak while
// computing above the rows it returns, beside "onePassMB", the runtime's own peak for one pass. The audio length in
// minutes is the argument (60 for an hour).
#include "engine/RuntimeSession.hpp"
#include "engine/vocabulary/CtcKeywordSpotter.hpp"
#include "engine/vocabulary/CtcModels.hpp"
#include "runtime/SyncWait.hpp"
#include "support/TemporaryFolder.hpp"

#include <benchmark/benchmark.h>

#include "BenchFolder.hpp"
#include "ProcessStatus.hpp"

#include <array>
#include <chrono>
#include <malloc.h>
#include <random>
#include <string>
#include <vector>

namespace {

using lumora::bench::resetPeakResident;
using lumora::bench::statusKilobytes;
using velquor::test::check;
using velquor::test::ort;

constexpr std::int64_t passSamples = 240000;
constexpr std::int64_t strideSamples = 208000;

struct Bundle {
    lumora::test::TemporaryFolder folder { "ctc-bench" };

    Bundle()
    {
        lumora::bench::runModelScript(std::filesystem::path(LUMORA_SOURCE_DIR) / "bench/ctc_models.py", folder.path());
    }

    static Bundle& shared()
    {
        static Bundle bundle;
        return bundle;
    }
};

std::vector<float> audioOf(std::int64_t minutes)
{
    std::mt19937 random(9);
    std::normal_distribution<float> noise(0.0F, 0.05F);
    std::vector<float> samples(static_cast<std::size_t>(minutes * 60 * 16000));
    for (auto& sample : samples) {
        sample = noise(random);
    }
    return samples;
}

double since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double runtimeSeconds = 0;

void RuntimeOwnCalls(benchmark::State& state)
{
    auto const audio = audioOf(state.range(0));
    auto const folder = Bundle::shared().folder.path();
    OrtEnv* env = nullptr;
    check(ort().CreateEnv(ORT_LOGGING_LEVEL_ERROR, "bench", &env));
    auto* mel = velquor::test::openStandInSession(env, folder / "MelSpectrogram.mlmodelc" / "model.onnx");
    auto* encoder = velquor::test::openStandInSession(env, folder / "AudioEncoder.mlmodelc" / "model.onnx");
    OrtMemoryInfo* memory = nullptr;
    check(ort().CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &memory));
    std::vector<float> pass(passSamples);
    std::array<std::int32_t, 1> length {};
    std::array<std::uint16_t, 1> one { 0x3C00 }; // 1 in float16
    std::array<std::int64_t, 2> const audioShape { 1, passSamples };
    std::array<std::int64_t, 1> const lengthShape { 1 };
    std::array<std::int64_t, 4> const oneShape { 1, 1, 1, 1 };
    double onePass = 0;
    for (auto _ : state) {
        auto const start = std::chrono::steady_clock::now();
        auto const total = static_cast<std::int64_t>(audio.size());
        for (std::int64_t begin = 0;; begin += strideSamples) {
            auto const end = std::min(begin + passSamples, total);
            std::fill(pass.begin(), pass.end(), 0.0F);
            std::copy(audio.begin() + begin, audio.begin() + end, pass.begin());
            length[0] = static_cast<std::int32_t>(end - begin);
            if (begin == 0) {
                malloc_trim(0);
                resetPeakResident();
            }
            auto const before = statusKilobytes("VmRSS");
            OrtValue* melInputs[2] = {};
            check(ort().CreateTensorWithDataAsOrtValue(memory, pass.data(), pass.size() * 4, audioShape.data(), 2,
                ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &melInputs[0]));
            check(ort().CreateTensorWithDataAsOrtValue(
                memory, length.data(), 4, lengthShape.data(), 1, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32, &melInputs[1]));
            char const* melInputNames[] = { "audio", "audio_length" };
            char const* melOutputNames[] = { "melspectrogram_features", "mel_length" };
            OrtValue* melOutputs[2] = {};
            check(ort().Run(mel, nullptr, melInputNames, melInputs, 2, melOutputNames, 2, melOutputs));
            OrtValue* encoderInputs[3] = { melOutputs[0], melOutputs[1], nullptr };
            check(ort().CreateTensorWithDataAsOrtValue(
                memory, one.data(), 2, oneShape.data(), 4, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16, &encoderInputs[2]));
            char const* encoderInputNames[] = { "melspectrogram_features", "mel_length", "input_1" };
            char const* encoderOutputNames[] = { "ctc_head_raw_output" };
            OrtValue* head = nullptr;
            check(ort().Run(encoder, nullptr, encoderInputNames, encoderInputs, 3, encoderOutputNames, 1, &head));
            float* logits = nullptr;
            check(ort().GetTensorMutableData(head, reinterpret_cast<void**>(&logits)));
            benchmark::DoNotOptimize(logits[0]);
            if (begin == 0) {
                onePass = static_cast<double>(statusKilobytes("VmHWM") - before) / 1024.0;
            }
            for (auto* value : { melInputs[0], melInputs[1], melOutputs[0], melOutputs[1], encoderInputs[2], head }) {
                ort().ReleaseValue(value);
            }
            if (begin + passSamples >= total) {
                break;
            }
        }
        runtimeSeconds = since(start);
    }
    state.counters["onePassMB"] = onePass;
    ort().ReleaseMemoryInfo(memory);
    ort().ReleaseSession(encoder);
    ort().ReleaseSession(mel);
    ort().ReleaseEnv(env);
}
BENCHMARK(RuntimeOwnCalls)->Arg(60)->Unit(benchmark::kSecond)->Iterations(1);

void SpotterLogProbs(benchmark::State& state)
{
    auto const audio = audioOf(state.range(0));
    auto models = lumora::syncWait(
        velquor::CtcModels::loadDirect(Bundle::shared().folder.path(), velquor::CtcModelVariant::ctc110m));
    velquor::CtcKeywordSpotter const spotter(std::move(models), 1024);
    double seconds = 0;
    double beyondRows = 0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        auto samples = audio; // handed over whole, as a caller does, before the peak is measured
        malloc_trim(0);
        resetPeakResident();
        auto const before = statusKilobytes("VmRSS");
        auto const start = std::chrono::steady_clock::now();
        auto result = lumora::syncWait(
            spotter.spotKeywordsWithLogProbs(std::move(samples), velquor::CustomVocabularyContext {}));
        seconds = since(start);
        frames = result.totalFrames;
        double const rowsMB = static_cast<double>(frames) * 1025 * 4 / 1048576.0;
        beyondRows = static_cast<double>(statusKilobytes("VmHWM") - before) / 1024.0 - rowsMB;
    }
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["of_runtime"] = runtimeSeconds > 0 ? seconds / runtimeSeconds : 0;
    state.counters["peakBeyondRowsMB"] = beyondRows;
}
BENCHMARK(SpotterLogProbs)->Arg(60)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace
