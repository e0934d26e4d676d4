// The LS-EEND streaming diarizer over an hour of four alternating voices at 8 kHz, fed in pieces of 0.5 s, at the
// 100 ms step (one output frame per chunk: the most chunks an hour), through a random-weight model with state of a
// real model's sizes (256 units, four heads, four encoder and two decoder layers; every state read and written each
// chunk). Beside each model call the runtime's own C API makes the same prediction on the same input values, in the
// same run (before the diarizer's call on even calls, after it on odd ones, so that neither finds the caches warmer);
// that time is taken out of the diarizer's and reported apart. "of_runtime" is the diarizer's time as a share of the
// runtime's (the goal is 1.10 or less): the front end, the input and state handling and the timeline on top of the
// bare model. "Memory" streams 1 h and 2 h with a timeline that keeps only its last 1,000 frames of rows and no
// segments, and reports the peak resident growth of each ("ratio_2h_1h"; the goal is 1.1 or less).
#include <benchmark/benchmark.h>

#include "engine/diarization/lseend/LSEENDDiarizer.hpp"
#include "engine/foundation/ANEMemoryUtils.hpp"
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

constexpr std::int64_t rate = 8000;
constexpr std::int64_t piece = rate / 2;

class Models {
public:
    static Models& shared()
    {
        static Models models;
        return models;
    }

    std::filesystem::path compiled() const { return folder_.path() / "LSEEND_random.mlmodelc"; }

private:
    Models()
    {
        lumora::bench::runModelScript(
            std::filesystem::path(LUMORA_SOURCE_DIR) / "tests/engine/make_lseend_models.py", folder_.path(), "bench");
    }

    lumora::test::TemporaryFolder folder_ { "lseend-bench" };
};

// The runtime's own call on the values the diarizer hands its model, copied into plain arrays first (the copy is not
// timed): one run, the outputs released.
class RuntimeTwin {
public:
    explicit RuntimeTwin(std::filesystem::path const& model)
        : session_(runtime_.open(model))
    {
    }

    double run(lumora::coreml::MLFeatureProvider const& input)
    {
        static constexpr char const* names[] = { "features", "valid_mask", "enc_kv", "enc_scale", "enc_conv_cache",
            "cnn_window", "dec_kv", "dec_scale" };
        static constexpr char const* outputs[] = { "probs", "enc_kv_new", "enc_scale_new", "enc_conv_cache_new",
            "cnn_window_new", "dec_kv_new", "dec_scale_new" };
        if (plain_.empty())
            for (auto const* name : names)
                plain_.push_back(
                    lumora::coreml::MLMultiArray::make(input.featureValue(name)->multiArrayValue()->shape(),
                        lumora::coreml::MLMultiArrayDataType::float32));
        std::vector<OrtValue*> values;
        for (std::size_t i = 0; i < std::size(names); ++i) {
            auto const& array = *input.featureValue(names[i])->multiArrayValue();
            velquor::ANEMemoryUtils::strideAwareCopy(array, *plain_[i]);
            OrtValue* value = nullptr;
            lumora::bench::check(lumora::bench::api().CreateTensorWithDataAsOrtValue(lumora::bench::cpuMemoryInfo(),
                plain_[i]->dataPointer(), static_cast<std::size_t>(plain_[i]->count()) * sizeof(float),
                plain_[i]->shape().data(), plain_[i]->shape().size(), ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &value));
            values.push_back(value);
        }
        OrtValue* results[std::size(outputs)] = {};
        auto const start = std::chrono::steady_clock::now();
        lumora::bench::check(lumora::bench::api().Run(
            session_, nullptr, names, values.data(), values.size(), outputs, std::size(outputs), results));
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
    std::vector<std::shared_ptr<lumora::coreml::MLMultiArray>> plain_;
};

// The diarizer over `seconds` of the conversation. With `twin`, each model call is paired with the runtime's own
// call on the same values, before it on even calls and after it on odd ones, and that time is kept apart.
Streamed streamDiarizer(double seconds, bool twin, std::optional<velquor::DiarizerTimelineConfig> timeline = {})
{
    auto real = lumora::coreml::MLModel::load(
        Models::shared().compiled(), { .computeUnits = lumora::coreml::MLComputeUnits::cpuOnly });
    Streamed run;
    auto model = real;
    std::shared_ptr<RuntimeTwin> runtime;
    if (twin) {
        runtime = std::make_shared<RuntimeTwin>(Models::shared().compiled() / "model.onnx");
        model = lumora::bench::pairedWithRuntime(real, runtime, &run);
    }
    velquor::LSEENDDiarizer diarizer(std::make_shared<velquor::LSEENDModel>(model), timeline);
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

void Step100ms(benchmark::State& state)
{
    auto const seconds = static_cast<double>(state.range(0));
    Streamed streamed;
    for (auto _ : state) {
        streamed = streamDiarizer(seconds, true);
        state.SetIterationTime(streamed.seconds);
    }
    lumora::bench::reportPaired(state, streamed, seconds);
}

// One whole stream whose timeline keeps only its last 1,000 frames of rows and no segments.
void Memory(benchmark::State& state)
{
    lumora::bench::compareHourWithTwo(state, [](double seconds) {
        auto timeline = velquor::DiarizerTimelineConfig::defaults(1, 0.1f);
        timeline.maxStoredFrames = 1000;
        timeline.storeSegments = false;
        streamDiarizer(seconds, false, timeline);
    });
}

} // namespace

BENCHMARK(Step100ms)->Arg(3600)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);
BENCHMARK(Memory)->Unit(benchmark::kSecond)->Iterations(1);
