// Greedy decoding of one 15 s window (188 encoder frames) through random-weight models of real size (a 2-layer LSTM of
// 640 over 1,025 ids, a joint over 1,025 ids and 5 durations), beside the runtime's own C API calls for the very same
// predictions, in the same run. The decoding row reports its time as a share of the runtime's ("of_runtime"; the goal
// is 1.15 or less) and the model calls one window costs; both rows count the heap allocations one window makes, so
// that what the decoder adds is told apart from what the runtime does anyway. Under load, run with
// --benchmark_repetitions=6 --benchmark_enable_random_interleaving=true and compare the two rows' medians.
#include <benchmark/benchmark.h>

#include "engine/asr/TdtDecoderV3.hpp"
#include "support/TemporaryFolder.hpp"

#include "BenchFolder.hpp"
#include "RuntimeReplay.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

namespace {

std::atomic<std::size_t> allocations { 0 };

} // namespace

// Counted, then the usual malloc and free: GCC cannot see that the two replacements pair.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* block = std::malloc(size ? size : 1)) {
        return block;
    }
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
#pragma GCC diagnostic pop

namespace {

using namespace lumora::coreml;
using velquor::TdtDecoderState;

constexpr std::int64_t frames = 188;

struct Fixture {
    lumora::test::TemporaryFolder folder { "tdt-bench" };
    std::shared_ptr<MLModel> decoder;
    std::shared_ptr<MLModel> joint;
    std::shared_ptr<MLMultiArray> encoderOutput;
    std::vector<lumora::bench::RecordedCall> calls;

    static Fixture& shared()
    {
        static Fixture fixture;
        return fixture;
    }

    // Decodes one window, the way the recogniser does: a fresh state, the last chunk.
    velquor::TdtHypothesis decode(MLModel const& decoderModel, MLModel const& jointModel) const
    {
        auto config = velquor::ASRConfig::defaults();
        config.tdtConfig.blankId = 1024;
        velquor::TdtDecoderV3 tdt(velquor::AppLogger("TDT"), config);
        auto state = TdtDecoderState::make(2);
        return tdt.decode(encoderOutput, frames, frames, decoderModel, jointModel, state, 0, true, 0);
    }

private:
    Fixture()
    {
        lumora::bench::runModelScript(
            std::filesystem::path(LUMORA_SOURCE_DIR) / "bench/tdt_decoding.py", folder.path());
        decoder = MLModel::load(folder.path() / "Decoder.mlmodelc");
        joint = MLModel::load(folder.path() / "JointDecision.mlmodelc");
        encoderOutput = MLMultiArray::make({ 1, 1024, frames }, MLMultiArrayDataType::float32);
        std::mt19937 random(7);
        std::normal_distribution<float> normal;
        auto* values = static_cast<float*>(encoderOutput->dataPointer());
        for (std::int64_t i = 0; i < encoderOutput->count(); ++i) {
            values[i] = normal(random);
        }
        record();
    }

    // Decodes once through pass-through models that keep a packed copy of every input, in the models' order.
    void record()
    {
        decode(*lumora::bench::recordingModel(decoder, 0, calls), *lumora::bench::recordingModel(joint, 1, calls));
    }
};

std::atomic<double> runtimeSeconds { 0 };

double secondsPerIteration(std::chrono::steady_clock::time_point start, benchmark::State const& state)
{
    std::chrono::duration<double> const elapsed = std::chrono::steady_clock::now() - start;
    return state.iterations() ? elapsed.count() / static_cast<double>(state.iterations()) : 0;
}

void RuntimeOwnCalls(benchmark::State& state)
{
    auto& fixture = Fixture::shared();
    lumora::bench::RuntimeReplay replay(
        { { fixture.decoder.get(), fixture.folder.path() / "Decoder.mlmodelc/model.onnx" },
            { fixture.joint.get(), fixture.folder.path() / "JointDecision.mlmodelc/model.onnx" } },
        fixture.calls);
    auto const before = allocations.load();
    replay.runAll();
    state.counters["allocations"] = static_cast<double>(allocations.load() - before);
    auto const start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        replay.runAll();
    }
    runtimeSeconds = secondsPerIteration(start, state);
}

void GreedyDecoding(benchmark::State& state)
{
    auto& fixture = Fixture::shared();
    auto const before = allocations.load();
    std::size_t tokens = fixture.decode(*fixture.decoder, *fixture.joint).ySequence.size();
    state.counters["allocations"] = static_cast<double>(allocations.load() - before);
    auto const start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        tokens = fixture.decode(*fixture.decoder, *fixture.joint).ySequence.size();
    }
    if (runtimeSeconds > 0) {
        state.counters["of_runtime"] = secondsPerIteration(start, state) / runtimeSeconds;
    }
    std::size_t jointCalls = 0;
    for (auto const& call : fixture.calls) {
        jointCalls += call.model == 1 ? 1 : 0;
    }
    state.counters["joint_calls"] = static_cast<double>(jointCalls);
    state.counters["decoder_calls"] = static_cast<double>(fixture.calls.size() - jointCalls);
    state.counters["tokens"] = static_cast<double>(tokens);
}

} // namespace

BENCHMARK(RuntimeOwnCalls)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(GreedyDecoding)->Unit(benchmark::kMillisecond)->MinTime(3.0);
