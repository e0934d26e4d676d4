// One Kokoro synthesis pass of 100 and of 510 phonemes (about 400 and 2,000 frames) through random-weight stages of the
// real network's size (about 82 million parameters), beside the runtime's own C API calls for the very same seven
// predictions, with the inputs the pipeline gave them, in the same run. The synthesis row reports its time as a share
// of the runtime's ("of_runtime"; the goal is 1.10 or less) and its real-time factor ("rtf": seconds of work per
// second of audio). Under load, run with --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true and
// compare the two rows' medians.
#include <benchmark/benchmark.h>

#include "engine/foundation/Repo.hpp"
#include "engine/tts/kokoro/VovoziVerModelStore.hpp"
#include "engine/tts/kokoro/VovoziVerSynthesizer.hpp"
#include "platform/coreml/MLFeatureProvider.hpp"
#include "runtime/SyncWait.hpp"
#include "runtime/ThreadPool.hpp"
#include "support/TemporaryFolder.hpp"

#include "BenchFolder.hpp"
#include "RuntimeApi.hpp"

#include <array>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace lumora::coreml;
using lumora::bench::api;
using lumora::bench::check;
using velquor::VovoziVerStage;

// One stage's prediction as the pipeline asked for it: its inputs packed, with their shapes and types.
struct RecordedCall {
    VovoziVerStage stage;
    std::vector<std::string> names;
    std::vector<std::vector<std::byte>> inputs;
    std::vector<std::vector<std::int64_t>> shapes;
    std::vector<ONNXTensorElementDataType> types;
};

ONNXTensorElementDataType ortType(MLMultiArrayDataType type)
{
    switch (type) {
    case MLMultiArrayDataType::float16:
        return ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16;
    case MLMultiArrayDataType::int32:
        return ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32;
    case MLMultiArrayDataType::float64:
        return ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE;
    case MLMultiArrayDataType::float32:
        break;
    }
    return ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT;
}

struct Pass {
    std::vector<std::int32_t> ids;
    std::vector<float> styleS;
    std::vector<float> styleTimbre;
    std::vector<RecordedCall> calls;
    double runtimeSeconds = 0;
};

struct Fixture {
    lumora::test::TemporaryFolder folder { "kokoro-bench" };
    lumora::ThreadPool pool { 1 };
    std::unique_ptr<velquor::VovoziVerModelStore> store;
    std::map<int, Pass> passes;

    static Fixture& shared()
    {
        static Fixture fixture;
        return fixture;
    }

    std::filesystem::path variantFolder() const
    {
        return folder.path() / velquor::folderName(velquor::Repo::vovoziVer);
    }

    velquor::VovoziVerSynthesisResult synthesize(Pass const& pass) const
    {
        return lumora::syncWait(
            velquor::VovoziVerSynthesizer::synthesize(pass.ids, pass.styleS, pass.styleTimbre, 1.0f, *store));
    }

    Pass& pass(int phonemes)
    {
        auto [found, added] = passes.try_emplace(phonemes);
        if (added)
            record(phonemes, found->second);
        return found->second;
    }

private:
    Fixture()
    {
        lumora::bench::runModelScript(
            std::filesystem::path(LUMORA_SOURCE_DIR) / "bench/kokoro_pipeline.py", variantFolder());
        std::filesystem::copy(std::filesystem::path(LUMORA_MODEL_WEIGHTS) / "kokoro-js-1.2.1/af_heart.bin",
            variantFolder() / "af_heart.bin");
        store = std::make_unique<velquor::VovoziVerModelStore>(
            folder.path(), velquor::VovoziVerComputeUnits::defaultUnits(), velquor::VovoziVerVariant::english, pool);
        lumora::syncWait(store->loadIfNeeded());
    }

    // Random phonemes, af_heart's row for their length, and one pass through pass-through stages that keep a packed
    // copy of every input.
    void record(int phonemes, Pass& pass)
    {
        std::mt19937 random(static_cast<unsigned>(phonemes));
        std::uniform_int_distribution<std::int32_t> id(1, 177);
        pass.ids.push_back(0);
        for (int i = 0; i < phonemes; ++i)
            pass.ids.push_back(id(random));
        pass.ids.push_back(0);
        auto const slice = lumora::syncWait(store->voicePack("af_heart")).slice(phonemes);
        pass.styleS = slice.styleS;
        pass.styleTimbre = slice.styleTimbre;
        std::map<VovoziVerStage, std::shared_ptr<MLModel>> real;
        for (auto const stage : velquor::allVovoziVerStages) {
            auto inner = store->model(stage);
            real[stage] = inner;
            store->useModelForTesting(stage,
                MLModel::scriptedForTesting(inner->modelDescription(),
                    [&pass, inner, stage](
                        MLFeatureProvider const& input, MLPredictionOptions const& options, std::stop_token) {
                        RecordedCall call { stage, {}, {}, {}, {} };
                        for (auto const& feature : inner->modelDescription().inputs) {
                            auto const& array = *input.featureValue(feature.name)->multiArrayValue();
                            std::vector<std::byte> packed(
                                static_cast<std::size_t>(array.count()) * elementSize(array.dataType()));
                            array.copyToContiguous(packed.data());
                            call.names.push_back(feature.name);
                            call.inputs.push_back(std::move(packed));
                            call.shapes.push_back(array.shape());
                            call.types.push_back(ortType(array.dataType()));
                        }
                        pass.calls.push_back(std::move(call));
                        return inner->prediction(input, options);
                    }));
        }
        synthesize(pass);
        for (auto const& [stage, model] : real)
            store->useModelForTesting(stage, model);
    }
};

double secondsPerIteration(std::chrono::steady_clock::time_point start, benchmark::State const& state)
{
    std::chrono::duration<double> const elapsed = std::chrono::steady_clock::now() - start;
    return state.iterations() ? elapsed.count() / static_cast<double>(state.iterations()) : 0;
}

OrtSession* openSession(OrtEnv* env, std::filesystem::path const& file)
{
    OrtSessionOptions* options = nullptr;
    check(api().CreateSessionOptions(&options));
    check(api().SetIntraOpNumThreads(options, 1));
    check(api().SetInterOpNumThreads(options, 1));
    check(api().SetSessionExecutionMode(options, ORT_SEQUENTIAL));
    check(api().SetSessionGraphOptimizationLevel(options, ORT_ENABLE_ALL));
    check(api().AddSessionConfigEntry(options, "session.intra_op.allow_spinning", "0"));
    check(api().AddSessionConfigEntry(options, "session.inter_op.allow_spinning", "0"));
    OrtSession* session = nullptr;
    check(api().CreateSession(env, file.c_str(), options, &session));
    api().ReleaseSessionOptions(options);
    return session;
}

void RuntimeOwnCalls(benchmark::State& state)
{
    auto& fixture = Fixture::shared();
    auto& pass = fixture.pass(static_cast<int>(state.range(0)));
    OrtEnv* env = nullptr;
    check(api().CreateEnv(ORT_LOGGING_LEVEL_ERROR, "bench", &env));
    std::map<VovoziVerStage, OrtSession*> sessions;
    std::map<VovoziVerStage, std::vector<std::string>> outputNames;
    for (auto const stage : velquor::allVovoziVerStages) {
        auto const bundle = fixture.variantFolder() / std::string(velquor::bundleName(stage));
        sessions[stage] = openSession(env, bundle / "model.onnx");
        for (auto const& feature : fixture.store->model(stage)->modelDescription().outputs)
            outputNames[stage].push_back(feature.name);
    }
    OrtMemoryInfo* memory = nullptr;
    check(api().CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &memory));
    // Each recorded call's inputs wrapped once, as the runtime's own caller would keep them.
    std::vector<std::vector<OrtValue*>> inputs;
    for (auto& call : pass.calls) {
        std::vector<OrtValue*> values;
        for (std::size_t i = 0; i < call.inputs.size(); ++i) {
            OrtValue* value = nullptr;
            check(api().CreateTensorWithDataAsOrtValue(memory, call.inputs[i].data(), call.inputs[i].size(),
                call.shapes[i].data(), call.shapes[i].size(), call.types[i], &value));
            values.push_back(value);
        }
        inputs.push_back(std::move(values));
    }
    auto const pointers = [](std::vector<std::string> const& strings) {
        std::vector<char const*> result;
        for (auto const& text : strings)
            result.push_back(text.c_str());
        return result;
    };
    auto const runAll = [&] {
        for (std::size_t c = 0; c < pass.calls.size(); ++c) {
            auto const stage = pass.calls[c].stage;
            auto const inputNames = pointers(pass.calls[c].names);
            auto const names = pointers(outputNames[stage]);
            std::vector<OrtValue*> outputs(names.size(), nullptr);
            check(api().Run(sessions[stage], nullptr, inputNames.data(), inputs[c].data(), inputs[c].size(),
                names.data(), outputs.size(), outputs.data()));
            for (auto* output : outputs)
                api().ReleaseValue(output);
        }
    };
    runAll();
    auto const start = std::chrono::steady_clock::now();
    for (auto _ : state)
        runAll();
    pass.runtimeSeconds = secondsPerIteration(start, state);
    state.counters["calls"] = static_cast<double>(pass.calls.size());
    for (auto& values : inputs) {
        for (auto* value : values)
            api().ReleaseValue(value);
    }
    api().ReleaseMemoryInfo(memory);
    for (auto const& [stage, session] : sessions)
        api().ReleaseSession(session);
    api().ReleaseEnv(env);
}

void Synthesize(benchmark::State& state)
{
    auto& fixture = Fixture::shared();
    auto& pass = fixture.pass(static_cast<int>(state.range(0)));
    auto result = fixture.synthesize(pass);
    auto const start = std::chrono::steady_clock::now();
    for (auto _ : state)
        result = fixture.synthesize(pass);
    auto const seconds = secondsPerIteration(start, state);
    if (pass.runtimeSeconds > 0)
        state.counters["of_runtime"] = seconds / pass.runtimeSeconds;
    state.counters["rtf"] = seconds / result.durationSeconds();
    state.counters["frames"] = result.acousticFrames;
}

} // namespace

BENCHMARK(RuntimeOwnCalls)->Arg(100)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(Synthesize)->Arg(100)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(RuntimeOwnCalls)->Arg(510)->Unit(benchmark::kMillisecond)->MinTime(4.0);
BENCHMARK(Synthesize)->Arg(510)->Unit(benchmark::kMillisecond)->MinTime(4.0);
