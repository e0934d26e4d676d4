// CTC log-probabilities of long audio through a random-weight CTC bundle of the 110M size (bench/ctc_models.py), beside
// the runtime's own calls for the same predictions in the same run: one mel and one encoder run per 15 s pass, a pass
// every 13 s. "of_runtime" is the spotter's time over the runtime's; "peakBeyondRowsMB" the resident peak while
// computing above the rows it returns, beside "onePassMB", the runtime's own peak for one pass. The audio length in
// minutes is the argument (60 for an hour).
#include "engine/vocabulary/CtcKeywordSpotter.hpp"
#include "engine/vocabulary/CtcModels.hpp"
#include "runtime/SyncWait.hpp"
#include "support/TemporaryFolder.hpp"

#include <benchmark/benchmark.h>

#include "BenchFolder.hpp"
#include "CtcRuntimePass.hpp"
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
    lumora::bench::CtcRuntimePass runtime(Bundle::shared().folder.path());
    std::vector<float> pass(passSamples);
    double onePass = 0;
    for (auto _ : state) {
        auto const start = std::chrono::steady_clock::now();
        auto const total = static_cast<std::int64_t>(audio.size());
        for (std::int64_t begin = 0;; begin += strideSamples) {
            auto const end = std::min(begin + passSamples, total);
            std::fill(pass.begin(), pass.end(), 0.0F);
            std::copy(audio.begin() + begin, audio.begin() + end, pass.begin());
            if (begin == 0) {
                malloc_trim(0);
                resetPeakResident();
            }
            auto const before = statusKilobytes("VmRSS");
            runtime.run(pass, end - begin);
            if (begin == 0) {
                onePass = static_cast<double>(statusKilobytes("VmHWM") - before) / 1024.0;
            }
            if (begin + passSamples >= total) {
                break;
            }
        }
        runtimeSeconds = since(start);
    }
    state.counters["onePassMB"] = onePass;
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
