// The streaming Sortformer diarizer over an hour of four alternating voices, fed in pieces of 0.5 s, through
// random-weight models of the real interface (a pre-encoder of each row's 8 mel frames to 512 values, two layers of
// self-attention and a 1024-wide feed-forward block over the valid cache, FIFO and chunk rows, a sigmoid head; about
// 4.2 M weights, far fewer than a real Sortformer's),
// for the default, balanced and high-context settings. Beside each model call the runtime's own C API makes the same
// prediction on the very same input arrays, in the same run (before the diarizer's call on even calls, after it on
// odd ones, so that neither finds the caches warmer); that time is taken out of the diarizer's and reported apart.
// Each row reports the diarizer's time as a share of the runtime's ("of_runtime"; the goal is 1.10 or less): the
// share is the model stand-in's call, the front end, the state updates, the cache compression and the timeline on
// top of the bare model; most of it is the log-mel front end, whose cost follows the audio, not the model. "Memory"
// streams 1 h and 2 h with a timeline that keeps only its last 1,000 frames of rows and no segments, and reports the
// peak resident growth of each ("ratio_2h_1h"; the goal is 1.1 or less).
#include <benchmark/benchmark.h>

#include "engine/diarization/sortformer/SortformerDiarizer.hpp"
#include "platform/coreml/MLFeatureProvider.hpp"
#include "platform/coreml/MLModel.hpp"
#include "support/TemporaryFolder.hpp"

#include "BenchFolder.hpp"
#include "StreamingDiarizerBench.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using lumora::bench::RuntimeCalls;
using lumora::bench::Streamed;
using velquor::SortformerConfig;
using velquor::SortformerDiarizer;

constexpr std::int64_t rate = 16000;
constexpr std::int64_t piece = rate / 2;

class Models {
public:
    static Models& shared()
    {
        static Models models;
        return models;
    }

    std::filesystem::path compiled(std::string const& preset) const
    {
        return folder_.path() / ("SortformerRandom_" + preset + ".mlmodelc");
    }

private:
    Models()
    {
        lumora::bench::runModelScript(
            std::filesystem::path(LUMORA_SOURCE_DIR) / "tests/engine/make_sortformer_models.py", folder_.path(),
            "bench");
    }

    lumora::test::TemporaryFolder folder_ { "sortformer-bench" };
};

// The runtime's own call on the very arrays the diarizer hands its model: tensors over their memory, one run, the
// outputs released.
class RuntimeTwin {
public:
    explicit RuntimeTwin(std::filesystem::path const& model)
        : session_(runtime_.open(model))
    {
    }

    double run(lumora::coreml::MLFeatureProvider const& input)
    {
        static constexpr char const* names[]
            = { "chunk", "chunk_lengths", "spkcache", "spkcache_lengths", "fifo", "fifo_lengths" };
        static constexpr char const* outputs[]
            = { "speaker_preds_out", "chunk_pre_encoder_lengths_out", "chunk_pre_encoder_embs_out" };
        std::vector<OrtValue*> values;
        for (auto const* name : names) {
            auto const& array = input.featureValue(name)->multiArrayValue();
            auto const elementSize = 4U; // float32 or int32
            OrtValue* value = nullptr;
            lumora::bench::check(lumora::bench::api().CreateTensorWithDataAsOrtValue(lumora::bench::cpuMemoryInfo(),
                array->dataPointer(), static_cast<std::size_t>(array->count()) * elementSize, array->shape().data(),
                array->shape().size(),
                array->dataType() == lumora::coreml::MLMultiArrayDataType::int32 ? ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32
                                                                                 : ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT,
                &value));
            values.push_back(value);
        }
        OrtValue* results[3] = { nullptr, nullptr, nullptr };
        auto const start = std::chrono::steady_clock::now();
        lumora::bench::check(
            lumora::bench::api().Run(session_, nullptr, names, values.data(), values.size(), outputs, 3, results));
        auto const seconds = lumora::bench::secondsSince(start);
        for (auto* result : results)
            lumora::bench::api().ReleaseValue(result);
        for (auto* value : values)
            lumora::bench::api().ReleaseValue(value);
        return seconds;
    }

private:
    RuntimeCalls runtime_;
    OrtSession* session_;
};

// The diarizer over `seconds` of the conversation. With `twin`, each model call is paired with the runtime's own
// call on the same arrays, before it on even calls and after it on odd ones, and that time is kept apart.
Streamed streamDiarizer(SortformerConfig const& config, std::string const& preset, double seconds, bool twin,
    velquor::DiarizerTimelineConfig const& timeline = velquor::DiarizerTimelineConfig::sortformerDefault)
{
    auto real = lumora::coreml::MLModel::load(
        Models::shared().compiled(preset), { .computeUnits = lumora::coreml::MLComputeUnits::cpuOnly });
    Streamed run;
    auto model = real;
    std::shared_ptr<RuntimeTwin> runtime;
    if (twin) {
        runtime = std::make_shared<RuntimeTwin>(Models::shared().compiled(preset) / "model.onnx");
        model = lumora::bench::pairedWithRuntime(real, runtime, &run);
    }
    SortformerDiarizer diarizer(config, timeline);
    diarizer.initialize(velquor::SortformerModels(config, model, 0));
    std::vector<float> samples(piece);
    auto const total = static_cast<std::int64_t>(seconds * rate);
    double busy = 0;
    for (std::int64_t at = 0; at < total; at += piece) {
        lumora::bench::alternatingVoices(samples, at, rate);
        auto const start = std::chrono::steady_clock::now();
        diarizer.process(samples);
        busy += lumora::bench::secondsSince(start);
    }
    auto const start = std::chrono::steady_clock::now();
    diarizer.finalizeSession();
    busy += lumora::bench::secondsSince(start);
    run.seconds = busy - run.runtimeSeconds;
    run.frames = diarizer.numFramesProcessed();
    return run;
}

void streamBeside(benchmark::State& state, SortformerConfig const& config, std::string const& preset)
{
    auto const seconds = static_cast<double>(state.range(0));
    Streamed streamed;
    for (auto _ : state) {
        streamed = streamDiarizer(config, preset, seconds, true);
        state.SetIterationTime(streamed.seconds);
    }
    lumora::bench::reportPaired(state, streamed, seconds);
}

void Default(benchmark::State& state) { streamBeside(state, SortformerConfig::defaults(), "fast"); }
void Balanced(benchmark::State& state) { streamBeside(state, SortformerConfig::balancedV2_1(), "balanced"); }
void HighContext(benchmark::State& state) { streamBeside(state, SortformerConfig::highContextV2_1(), "highContext"); }

// One whole stream whose timeline keeps only its last 1,000 frames of rows and no segments.
void Memory(benchmark::State& state)
{
    lumora::bench::compareHourWithTwo(state, [](double seconds) {
        auto timeline = velquor::DiarizerTimelineConfig::sortformerDefault;
        timeline.maxStoredFrames = 1000;
        timeline.storeSegments = false;
        streamDiarizer(SortformerConfig::defaults(), "fast", seconds, false, timeline);
    });
}

} // namespace

BENCHMARK(Default)->Arg(3600)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);
BENCHMARK(Balanced)->Arg(3600)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);
BENCHMARK(HighContext)->Arg(3600)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);
BENCHMARK(Memory)->Unit(benchmark::kSecond)->Iterations(1);
