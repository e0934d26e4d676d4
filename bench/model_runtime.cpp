// One prediction of a four-layer model through the model stand-in, beside the runtime's own C API call on the same
// model file, input and session options, in the same run. The stand-in's row reports its time as a share of the
// runtime's ("of_runtime"; the goal is 1.10 or less), also in the engine's form with padded rows and an output backing.
#include <benchmark/benchmark.h>

#include "platform/coreml/GeneratedModels.hpp"
#include "platform/coreml/MLModel.hpp"

#include "RuntimeApi.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

namespace {

using namespace lumora::coreml;
using lumora::bench::api;
using lumora::bench::check;

constexpr std::int64_t length = 256;
constexpr std::int64_t width = 256;

std::vector<float> input()
{
    std::vector<float> values(static_cast<std::size_t>(length * width));
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<float>(static_cast<int>(i % 97) - 48) / 48.0f;
    return values;
}

// The last (measured) run of the runtime's own row, read by the stand-in's row that follows it.
std::atomic<double> runtimeSeconds { 0 };

double secondsPerIteration(std::chrono::steady_clock::time_point start, benchmark::State const& state)
{
    std::chrono::duration<double> const elapsed = std::chrono::steady_clock::now() - start;
    return state.iterations() ? elapsed.count() / static_cast<double>(state.iterations()) : 0;
}

void RuntimeOwnCall(benchmark::State& state)
{
    auto const folder = lumora::test::GeneratedModels::shared().model("Dense");
    OrtEnv* env = nullptr;
    check(api().CreateEnv(ORT_LOGGING_LEVEL_ERROR, "bench", &env));
    OrtSessionOptions* options = nullptr;
    check(api().CreateSessionOptions(&options));
    check(api().SetIntraOpNumThreads(options, 1));
    check(api().SetInterOpNumThreads(options, 1));
    check(api().SetSessionGraphOptimizationLevel(options, ORT_ENABLE_ALL));
    check(api().AddSessionConfigEntry(options, "session.intra_op.allow_spinning", "0"));
    OrtSession* session = nullptr;
    check(api().CreateSession(env, (folder / "model.onnx").c_str(), options, &session));
    OrtMemoryInfo* memory = nullptr;
    check(api().CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &memory));
    auto values = input();
    std::int64_t const shape[] { 1, length, width };
    OrtValue* x = nullptr;
    check(api().CreateTensorWithDataAsOrtValue(
        memory, values.data(), values.size() * sizeof(float), shape, 3, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &x));
    char const* inputName = "x";
    char const* outputName = "y";
    auto const start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        OrtValue* y = nullptr;
        check(api().Run(session, nullptr, &inputName, &x, 1, &outputName, 1, &y));
        benchmark::DoNotOptimize(y);
        api().ReleaseValue(y);
    }
    runtimeSeconds = secondsPerIteration(start, state);
    api().ReleaseValue(x);
    api().ReleaseMemoryInfo(memory);
    api().ReleaseSession(session);
    api().ReleaseSessionOptions(options);
    api().ReleaseEnv(env);
}

void StandInPrediction(benchmark::State& state)
{
    auto model = MLModel::load(lumora::test::GeneratedModels::shared().model("Dense"));
    auto array = MLMultiArray::make({ 1, length, width }, MLMultiArrayDataType::float32);
    array->copyFromContiguous(input().data());
    MLDictionaryFeatureProvider provider({ { "x", MLFeatureValue::make(array) } });
    auto const start = std::chrono::steady_clock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(model->prediction(provider));
    if (runtimeSeconds > 0)
        state.counters["of_runtime"] = secondsPerIteration(start, state) / runtimeSeconds;
}

// The engine's form of the same prediction: input rows padded (a stride of 264 floats for 256 values, so the stand-in
// packs them for the runtime) and the output written through its strides into a backing padded the same way.
std::shared_ptr<MLMultiArray> paddedArray()
{
    constexpr std::int64_t rowStride = width + 8;
    auto memory = std::make_shared<std::vector<float>>(static_cast<std::size_t>(length * rowStride), 0.0F);
    return MLMultiArray::make(memory->data(), { 1, length, width }, MLMultiArrayDataType::float32,
        { length * rowStride, rowStride, 1 }, [memory](void*) {});
}

void StandInPaddedInputWithBacking(benchmark::State& state)
{
    auto model = MLModel::load(lumora::test::GeneratedModels::shared().model("Dense"));
    auto array = paddedArray();
    array->copyFromContiguous(input().data());
    MLDictionaryFeatureProvider provider({ { "x", MLFeatureValue::make(array) } });
    MLPredictionOptions options;
    options.outputBackings = { { "y", paddedArray() } };
    auto const start = std::chrono::steady_clock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(model->prediction(provider, options));
    if (runtimeSeconds > 0)
        state.counters["of_runtime"] = secondsPerIteration(start, state) / runtimeSeconds;
}

} // namespace

BENCHMARK(RuntimeOwnCall)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(StandInPrediction)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(StandInPaddedInputWithBacking)->Unit(benchmark::kMillisecond)->MinTime(2.0);
