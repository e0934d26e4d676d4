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
#include "ProcessStatus.hpp"
#include "RuntimeApi.hpp"

#include <malloc.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

using lumora::bench::RuntimeCalls;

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

// Four harmonic voices taking turns of 2.5 s, each followed by 0.5 s of silence.
void conversation(std::vector<float>& out, std::int64_t offset)
{
    constexpr double pitches[] = { 170.0, 290.0, 470.0, 710.0 };
    for (std::size_t i = 0; i < out.size(); ++i) {
        auto const t = static_cast<double>(offset + static_cast<std::int64_t>(i)) / rate;
        auto const turn = static_cast<std::int64_t>(t / 3.0);
        auto const within = t - static_cast<double>(turn) * 3.0;
        auto const pitch = pitches[turn % 4];
        out[i] = within < 2.5 ? static_cast<float>(0.1
                     * (std::sin(2 * std::numbers::pi * pitch * t) + 0.5 * std::sin(4 * std::numbers::pi * pitch * t)))
                              : 0.0F;
    }
}

struct Streamed {
    double seconds = 0; // the diarizer's own, the runtime's calls taken out
    double runtimeSeconds = 0;
    std::int64_t calls = 0;
    std::int64_t frames = 0;
};

double since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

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
                plain_.push_back(lumora::coreml::MLMultiArray::make(
                    input.featureValue(name)->multiArrayValue()->shape(), lumora::coreml::MLMultiArrayDataType::float32));
        std::vector<OrtValue*> values;
        for (std::size_t i = 0; i < std::size(names); ++i) {
            auto const& array = *input.featureValue(names[i])->multiArrayValue();
            velquor::ANEMemoryUtils::strideAwareCopy(array, *plain_[i]);
            OrtValue* value = nullptr;
            lumora::bench::check(lumora::bench::api().CreateTensorWithDataAsOrtValue(memory(), plain_[i]->dataPointer(),
                static_cast<std::size_t>(plain_[i]->count()) * sizeof(float), plain_[i]->shape().data(),
                plain_[i]->shape().size(), ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &value));
            values.push_back(value);
        }
        OrtValue* results[std::size(outputs)] = {};
        auto const start = std::chrono::steady_clock::now();
        lumora::bench::check(lumora::bench::api().Run(
            session_, nullptr, names, values.data(), values.size(), outputs, std::size(outputs), results));
        auto const seconds = since(start);
        for (auto* result : results)
            lumora::bench::api().ReleaseValue(result);
        for (auto* value : values)
            lumora::bench::api().ReleaseValue(value);
        return seconds;
    }

private:
    static OrtMemoryInfo* memory()
    {
        static OrtMemoryInfo* info = [] {
            OrtMemoryInfo* made = nullptr;
            lumora::bench::check(lumora::bench::api().CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &made));
            return made;
        }();
        return info;
    }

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
        auto* noted = &run;
        model = lumora::coreml::MLModel::scriptedForTesting(
            real->modelDescription(), [real, runtime, noted](auto const& input, auto const& options, auto stop) {
                auto const before = noted->calls++ % 2 == 0;
                if (before)
                    noted->runtimeSeconds += runtime->run(input);
                auto output = real->prediction(input, options, nullptr, stop);
                if (!before)
                    noted->runtimeSeconds += runtime->run(input);
                return output;
            });
    }
    velquor::LSEENDDiarizer diarizer(std::make_shared<velquor::LSEENDModel>(model), timeline);
    std::vector<float> samples(piece);
    auto const total = static_cast<std::int64_t>(seconds * rate);
    double busy = 0;
    for (std::int64_t at = 0; at < total; at += piece) {
        conversation(samples, at);
        auto const start = std::chrono::steady_clock::now();
        diarizer.process(samples);
        busy += since(start);
    }
    auto const start = std::chrono::steady_clock::now();
    diarizer.finalizeSession();
    busy += since(start);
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
    state.counters["chunks"] = static_cast<double>(streamed.calls);
    state.counters["frames"] = static_cast<double>(streamed.frames);
    state.counters["diarizer_s"] = streamed.seconds;
    state.counters["runtime_s"] = streamed.runtimeSeconds;
    state.counters["of_runtime"] = streamed.seconds / streamed.runtimeSeconds;
    state.counters["rtf"] = streamed.seconds / seconds;
}

// Peak resident growth of one whole stream whose timeline keeps only its last 1,000 frames of rows and no segments.
double streamGrowthKilobytes(double seconds)
{
    ::malloc_trim(0);
    auto const before = lumora::bench::statusKilobytes("VmRSS");
    lumora::bench::resetPeakResident();
    auto timeline = velquor::DiarizerTimelineConfig::defaults(1, 0.1f);
    timeline.maxStoredFrames = 1000;
    timeline.storeSegments = false;
    streamDiarizer(seconds, false, timeline);
    return static_cast<double>(lumora::bench::statusKilobytes("VmHWM") - before);
}

void Memory(benchmark::State& state)
{
    double oneHour = 0;
    double twoHours = 0;
    for (auto _ : state) {
        // The model, the runtime's arenas and the allocator's first pages come once, before either is measured.
        streamGrowthKilobytes(60);
        oneHour = streamGrowthKilobytes(3600);
        twoHours = streamGrowthKilobytes(7200);
    }
    state.counters["growth_1h_kB"] = oneHour;
    state.counters["growth_2h_kB"] = twoHours;
    state.counters["ratio_2h_1h"] = twoHours / oneHour;
}

} // namespace

BENCHMARK(Step100ms)->Arg(3600)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);
BENCHMARK(Memory)->Unit(benchmark::kSecond)->Iterations(1);
