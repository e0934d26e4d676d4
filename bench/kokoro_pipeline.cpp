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
#include "KokoroReplay.hpp"

#include <array>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

struct Pass {
    std::vector<std::int32_t> ids;
    std::vector<float> styleS;
    std::vector<float> styleTimbre;
    std::vector<lumora::bench::RecordedCall> calls;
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

    // Random phonemes, af_heart's row for their length, and one recorded pass.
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
        lumora::bench::recordStages(*store, pass.calls, [&] { synthesize(pass); });
    }
};

double secondsPerIteration(std::chrono::steady_clock::time_point start, benchmark::State const& state)
{
    std::chrono::duration<double> const elapsed = std::chrono::steady_clock::now() - start;
    return state.iterations() ? elapsed.count() / static_cast<double>(state.iterations()) : 0;
}

void RuntimeOwnCalls(benchmark::State& state)
{
    auto& fixture = Fixture::shared();
    auto& pass = fixture.pass(static_cast<int>(state.range(0)));
    lumora::bench::RuntimeReplay replay(
        lumora::bench::runtimeStages(*fixture.store, fixture.variantFolder()), pass.calls);
    replay.runAll();
    auto const start = std::chrono::steady_clock::now();
    for (auto _ : state)
        replay.runAll();
    pass.runtimeSeconds = secondsPerIteration(start, state);
    state.counters["calls"] = static_cast<double>(pass.calls.size());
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
