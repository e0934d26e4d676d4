// The StyleTTS2 synthesis pipeline on random-weight stages of the real interface (text features 512 wide, a BERT
// 768 wide, 256-wide styles, 640 prosody channels, a 512-channel decoder input over 2F, 300 samples a frame), at 57
// tokens (the default BERT and sampler) and 256 (the largest bucket). Beside each, the runtime's own C API makes the
// same eight predictions in the same run over its own buffers (StyleTTS2RuntimeReference.hpp): the reference. Each
// pipeline row reports its time as a share of its reference's ("of_runtime"; the goal is 1.10 or less) and its
// real-time factor
// ("rtf", seconds of work per second of audio). Under load, run with --benchmark_repetitions=5
// --benchmark_enable_random_interleaving=true and compare medians.
#include <benchmark/benchmark.h>

#include "engine/tts/styletts2/StyleTTS2ModelStore.hpp"
#include "engine/tts/styletts2/StyleTTS2Synthesizer.hpp"
#include "runtime/SyncWait.hpp"
#include "runtime/ThreadPool.hpp"
#include "support/TemporaryFolder.hpp"

#include "BenchFolder.hpp"
#include "StyleTTS2RuntimeReference.hpp"

#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int melFrames = 200;

std::vector<std::int32_t> tokenIds(int count)
{
    std::vector<std::int32_t> ids { 0 };
    for (int index = 1; index < count; ++index) {
        ids.push_back(1 + (index * 53) % 176);
    }
    return ids;
}

std::vector<float> referenceMel()
{
    std::vector<float> mel(80 * melFrames);
    for (std::size_t index = 0; index < mel.size(); ++index) {
        mel[index] = std::sin(static_cast<float>(index) * 0.01F);
    }
    return mel;
}

struct Fixture {
    lumora::test::TemporaryFolder folder { "styletts2-bench" };
    lumora::ThreadPool pool { 1 };
    std::unique_ptr<velquor::StyleTTS2ModelStore> store;
    std::unique_ptr<velquor::StyleTTS2Synthesizer> synthesizer;

    static Fixture& shared()
    {
        static Fixture fixture;
        return fixture;
    }

private:
    Fixture()
    {
        lumora::bench::runModelScript(
            std::filesystem::path(LUMORA_SOURCE_DIR) / "bench/styletts2_pipeline.py", folder.path());
        store = std::make_unique<velquor::StyleTTS2ModelStore>(
            pool, folder.path(), lumora::coreml::MLComputeUnits::cpuOnly);
        lumora::syncWait(store->loadIfNeeded());
        synthesizer = std::make_unique<velquor::StyleTTS2Synthesizer>(*store);
    }
};

double secondsPerIteration(std::chrono::steady_clock::time_point start, benchmark::State const& state)
{
    std::chrono::duration<double> const elapsed = std::chrono::steady_clock::now() - start;
    return state.iterations() ? elapsed.count() / static_cast<double>(state.iterations()) : 0;
}

std::map<int, std::atomic<double>> runtimeSeconds;

void RuntimeOwnCalls(benchmark::State& state)
{
    auto& fixture = Fixture::shared();
    int const t = static_cast<int>(state.range(0));
    lumora::bench::StyleTTS2RuntimeReference reference(fixture.folder.path() / "styletts2", { 256 });
    auto const ids = tokenIds(t);
    auto const mel = referenceMel();
    float checksum = 0;
    auto const start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        checksum += reference.pass(ids, mel, melFrames);
    }
    runtimeSeconds[t] = secondsPerIteration(start, state);
    benchmark::DoNotOptimize(checksum);
}

void Pipeline(benchmark::State& state)
{
    auto& fixture = Fixture::shared();
    int const t = static_cast<int>(state.range(0));
    auto const ids = tokenIds(t);
    auto const mel = referenceMel();
    std::size_t samples = 0;
    auto const start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        samples = lumora::syncWait(fixture.synthesizer->synthesize(ids, mel, melFrames, 0.3F, 0.7F, 1)).size();
    }
    auto const seconds = secondsPerIteration(start, state);
    auto const reference = runtimeSeconds[t].load();
    state.counters["of_runtime"] = reference > 0 ? seconds / reference : 0;
    state.counters["rtf"] = samples ? seconds / (static_cast<double>(samples) / 24000.0) : 0;
    state.counters["audio_s"] = static_cast<double>(samples) / 24000.0;
}

BENCHMARK(RuntimeOwnCalls)->Arg(57)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Pipeline)->Arg(57)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
