#pragma once

// What the streaming diarizer benchmarks share: the conversation they stream, the pairing of each model call with
// the runtime's own, and the memory comparison of an hour with two.
#include <benchmark/benchmark.h>

#include "platform/coreml/MLModel.hpp"

#include "ProcessStatus.hpp"
#include "RuntimeApi.hpp"

#include <malloc.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

namespace lumora::bench {

// Four harmonic voices at `rate` taking turns of 2.5 s, each followed by 0.5 s of silence; `offset` samples in.
inline void alternatingVoices(std::vector<float>& out, std::int64_t offset, std::int64_t rate)
{
    constexpr double pitches[] = { 170.0, 290.0, 470.0, 710.0 };
    for (std::size_t i = 0; i < out.size(); ++i) {
        auto const t = static_cast<double>(offset + static_cast<std::int64_t>(i)) / static_cast<double>(rate);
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

inline double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline OrtMemoryInfo* cpuMemoryInfo()
{
    static OrtMemoryInfo* info = [] {
        OrtMemoryInfo* made = nullptr;
        check(api().CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &made));
        return made;
    }();
    return info;
}

// `real`, with the runtime's own call by `twin` on the same input beside each prediction: before it on even calls,
// after it on odd ones, so that neither finds the caches warmer. The twin's time goes to `noted`.
template <typename Twin>
std::shared_ptr<coreml::MLModel> pairedWithRuntime(
    std::shared_ptr<coreml::MLModel> real, std::shared_ptr<Twin> twin, Streamed* noted)
{
    return coreml::MLModel::scriptedForTesting(
        real->modelDescription(), [real, twin, noted](auto const& input, auto const& options, auto stop) {
            auto const before = noted->calls++ % 2 == 0;
            if (before)
                noted->runtimeSeconds += twin->run(input);
            auto output = real->prediction(input, options, nullptr, stop);
            if (!before)
                noted->runtimeSeconds += twin->run(input);
            return output;
        });
}

inline void reportPaired(benchmark::State& state, Streamed const& streamed, double seconds)
{
    state.counters["chunks"] = static_cast<double>(streamed.calls);
    state.counters["frames"] = static_cast<double>(streamed.frames);
    state.counters["diarizer_s"] = streamed.seconds;
    state.counters["runtime_s"] = streamed.runtimeSeconds;
    state.counters["of_runtime"] = streamed.seconds / streamed.runtimeSeconds;
    state.counters["rtf"] = streamed.seconds / seconds;
}

// Peak resident growth of `stream(seconds)`.
inline double peakGrowthKilobytes(std::function<void(double)> const& stream, double seconds)
{
    ::malloc_trim(0);
    auto const before = statusKilobytes("VmRSS");
    resetPeakResident();
    stream(seconds);
    return static_cast<double>(statusKilobytes("VmHWM") - before);
}

// The growth of 1 h and of 2 h, after a minute that takes the one-time allocations (the model, the runtime's arenas,
// the allocator's first pages) before either is measured.
inline void compareHourWithTwo(benchmark::State& state, std::function<void(double)> const& stream)
{
    double oneHour = 0;
    double twoHours = 0;
    for (auto _ : state) {
        peakGrowthKilobytes(stream, 60);
        oneHour = peakGrowthKilobytes(stream, 3600);
        twoHours = peakGrowthKilobytes(stream, 7200);
    }
    state.counters["growth_1h_kB"] = oneHour;
    state.counters["growth_2h_kB"] = twoHours;
    state.counters["ratio_2h_1h"] = twoHours / oneHour;
}

} // namespace lumora::bench
