// Greedy RNN-T decoding of 96- and 187-frame windows (a 7.68 s streaming window and a 15 s one) through random-weight
// models of real size, beside the runtime's own C API calls for the very same predictions, in the same run: the
// Unified decoder over a 2-layer LSTM of 640 and a joint over 1,025 ids, the end-of-utterance decoder over a 1-layer
// LSTM and a joint over 1,027 ids. Each decoding row reports its time as a share of its replay row's ("of_runtime"; the
// goal is 1.15 or less) and the model calls it made. The front end's row reports `extract` of a 7.68 s window as a
// share of `computeFlatTransposed` alone over the same samples ("of_mel"; the goal is 1.2 or less). Under load, run
// with --benchmark_repetitions=6 --benchmark_enable_random_interleaving=true and compare the medians.
#include <benchmark/benchmark.h>

#include "engine/asr/streaming/RnntDecoder.hpp"
#include "engine/asr/streaming/unified/UnifiedMelExtractor.hpp"
#include "engine/asr/streaming/unified/UnifiedRnntDecoder.hpp"

#include "BenchFolder.hpp"
#include "RuntimeReplay.hpp"
#include "ScriptedModelFolder.hpp"

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace lumora::coreml;
using lumora::bench::RecordedCall;
using lumora::bench::RuntimeReplay;

enum class Family { unified, eou };

std::filesystem::path const& modelFolder()
{
    static lumora::bench::ScriptedModelFolder const folder { "rnnt-bench", "bench/rnnt_decoding.py" };
    return folder.path();
}

std::shared_ptr<MLMultiArray> randomFrames(std::int64_t hidden, std::int64_t frames)
{
    auto array = MLMultiArray::make({ 1, hidden, frames }, MLMultiArrayDataType::float32);
    std::mt19937 random(7);
    std::normal_distribution<float> normal;
    auto* values = static_cast<float*>(array->dataPointer());
    for (std::int64_t i = 0; i < array->count(); ++i) {
        values[i] = normal(random);
    }
    return array;
}

// One family's models and a window of frames, with the calls one decoding of it makes.
struct Window {
    Family family;
    std::int64_t frames;
    std::shared_ptr<MLModel> decoder;
    std::shared_ptr<MLModel> joint;
    std::shared_ptr<MLMultiArray> encoderOutput;
    std::vector<RecordedCall> calls;

    Window(Family family, std::int64_t frames)
        : family(family)
        , frames(frames)
        , decoder(MLModel::load(modelFolder() / (prefix() + "Decoder.mlmodelc")))
        , joint(MLModel::load(modelFolder() / (prefix() + "Joint.mlmodelc")))
        , encoderOutput(randomFrames(family == Family::unified ? 1024 : 512, frames))
    {
        decode(lumora::bench::recordingModel(decoder, 0, calls), lumora::bench::recordingModel(joint, 1, calls));
    }

    std::string prefix() const { return family == Family::unified ? "Unified" : "Eou"; }

    // Decodes the window the way its recogniser does, from a fresh state; the tokens emitted.
    std::size_t decode(std::shared_ptr<MLModel> const& decoderModel, std::shared_ptr<MLModel> const& jointModel) const
    {
        if (family == Family::unified) {
            velquor::UnifiedRnntDecoder rnnt(
                decoderModel, jointModel, velquor::UnifiedConfig { 70, 13, 13, 16000, 1280, 128, 2, 640, 1024, 10 });
            return rnnt.decode(*encoderOutput, 0, frames, 0).size();
        }
        velquor::RnntDecoder rnnt(decoderModel, jointModel);
        return rnnt.decodeWithEOU(*encoderOutput, 0, 0).tokenIds.size();
    }

    RuntimeReplay replay() const
    {
        return RuntimeReplay({ { decoder.get(), modelFolder() / (prefix() + "Decoder.mlmodelc/model.onnx") },
                                 { joint.get(), modelFolder() / (prefix() + "Joint.mlmodelc/model.onnx") } },
            calls);
    }
};

Window& window(Family family, std::int64_t frames)
{
    static std::map<std::pair<Family, std::int64_t>, std::unique_ptr<Window>> windows;
    auto& slot = windows[{ family, frames }];
    if (!slot) {
        slot = std::make_unique<Window>(family, frames);
    }
    return *slot;
}

std::map<std::string, double> referenceSeconds;

double secondsPerIteration(std::chrono::steady_clock::time_point start, benchmark::State const& state)
{
    std::chrono::duration<double> const elapsed = std::chrono::steady_clock::now() - start;
    return state.iterations() ? elapsed.count() / static_cast<double>(state.iterations()) : 0;
}

std::string key(Family family, std::int64_t frames)
{
    return (family == Family::unified ? "unified" : "eou") + std::to_string(frames);
}

void RuntimeOwnCalls(benchmark::State& state, Family family, std::int64_t frames)
{
    auto const& decoded = window(family, frames);
    auto replay = decoded.replay();
    replay.runAll();
    auto const start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        replay.runAll();
    }
    referenceSeconds[key(family, frames)] = secondsPerIteration(start, state);
}

void GreedyDecoding(benchmark::State& state, Family family, std::int64_t frames)
{
    auto const& decoded = window(family, frames);
    std::size_t tokens = decoded.decode(decoded.decoder, decoded.joint);
    auto const start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        tokens = decoded.decode(decoded.decoder, decoded.joint);
    }
    if (auto const reference = referenceSeconds[key(family, frames)]; reference > 0) {
        state.counters["of_runtime"] = secondsPerIteration(start, state) / reference;
    }
    std::size_t jointCalls = 0;
    for (auto const& call : decoded.calls) {
        jointCalls += call.model == 1 ? 1 : 0;
    }
    state.counters["joint_calls"] = static_cast<double>(jointCalls);
    state.counters["decoder_calls"] = static_cast<double>(decoded.calls.size() - jointCalls);
    state.counters["tokens"] = static_cast<double>(tokens);
}

constexpr std::int64_t unifiedWindowSamples = 122880;

std::vector<float> const& speechLikeWindow()
{
    static std::vector<float> const samples = [] {
        std::vector<float> out(unifiedWindowSamples);
        std::mt19937 random(11);
        std::normal_distribution<float> normal(0.0F, 0.1F);
        for (auto& sample : out) {
            sample = normal(random);
        }
        return out;
    }();
    return samples;
}

void MelAlone(benchmark::State& state)
{
    velquor::UnifiedMelExtractor const extractor(128, unifiedWindowSamples);
    auto const& samples = speechLikeWindow();
    auto const start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(extractor.mel->computeFlatTransposed(
            samples, 0.0F, velquor::AudioMelSpectrogram::PaddingMode::center, static_cast<int>(extractor.totalFrames)));
    }
    referenceSeconds["mel"] = secondsPerIteration(start, state);
}

void UnifiedExtract(benchmark::State& state)
{
    velquor::UnifiedMelExtractor const extractor(128, unifiedWindowSamples);
    auto const& samples = speechLikeWindow();
    auto const start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(extractor.extract(samples, unifiedWindowSamples));
    }
    if (auto const reference = referenceSeconds["mel"]; reference > 0) {
        state.counters["of_mel"] = secondsPerIteration(start, state) / reference;
    }
}

} // namespace

BENCHMARK_CAPTURE(RuntimeOwnCalls, unified96, Family::unified, 96)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(GreedyDecoding, unified96, Family::unified, 96)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(RuntimeOwnCalls, unified187, Family::unified, 187)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(GreedyDecoding, unified187, Family::unified, 187)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(RuntimeOwnCalls, eou96, Family::eou, 96)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(GreedyDecoding, eou96, Family::eou, 96)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(RuntimeOwnCalls, eou187, Family::eou, 187)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(GreedyDecoding, eou187, Family::eou, 187)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(MelAlone)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(UnifiedExtract)->Unit(benchmark::kMillisecond)->MinTime(2.0);
