#pragma once

#include <benchmark/benchmark.h>
#include <time.h>

#include <filesystem>
#include <memory>
#include <utility>

#include "app/LumoraModel.hpp"
#include "diagnostics/LocalUsageStore.hpp"
#include "library/LocalLibraryStore.hpp"
#include "platform/defaults/InMemoryUserDefaults.hpp"
#include "platform/ui/HtmlPatcher.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "platform/ui/Views.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"

namespace lumora::bench {

// A model without stores on disk, driven by hand on a manual clock, and the view graph and patcher a page goes
// through in the page server: what a page's benchmark stands on.
struct PageBench {
    // Sets the page and renders it once, as the page server has by the time a person acts on it.
    void show(ui::View page, ui::Size size)
    {
        graph.setRoot(std::move(page));
        graph.update(size);
        patcher.update(graph.root());
    }
    // For a page whose work saves the library: the model made again, its library a document in `folder`.
    void keepLibraryIn(std::filesystem::path const& folder)
    {
        model = std::make_unique<LumoraModel>(LumoraModel::Services { defaults, executor, [] { return false; } },
            std::make_shared<LocalLibraryStore>(LocalLibraryStore::inDirectory(folder)), nullptr,
            LocalUsageStore(defaults), nullptr);
        shared = std::shared_ptr<LumoraModel>(model.get(), [](LumoraModel*) {});
    }

    ManualClock clock;
    MainExecutor executor { clock };
    InMemoryUserDefaults defaults;
    std::unique_ptr<LumoraModel> model
        = std::make_unique<LumoraModel>(LumoraModel::Services { defaults, executor, [] { return false; } }, nullptr,
            nullptr, LocalUsageStore(defaults), nullptr);
    std::shared_ptr<LumoraModel> shared { model.get(), [](LumoraModel*) {} };
    ui::ViewGraph graph { ui::emptyView() };
    ui::HtmlPatcher patcher;
};

// A page rendered whole on each iteration; "bytesSent" is the size of its fragment.
template <typename RenderWhole>
void measureFullRender(benchmark::State& state, RenderWhole&& renderWhole)
{
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto html = renderWhole();
        bytes = html.size();
        benchmark::DoNotOptimize(html);
    }
    state.counters["bytesSent"] = static_cast<double>(bytes);
}

// The calling thread's CPU time in seconds: what a page's work costs, without the time other programs take the core.
inline double threadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A page's change and its full render timed in turn within each iteration: this machine's speed drifts too much from
// one second to the next for a ratio of two benchmarks run one after the other. The iteration's time is the
// change's; "share" is the change's time over the full render's, each summed over the run, and "fullRenderUs" the
// full render's mean. `prepare` runs untimed before each change. Register with UseManualTime().
template <typename Prepare, typename Change, typename FullRender>
void measureShare(benchmark::State& state, Prepare&& prepare, Change&& change, FullRender&& fullRender)
{
    double changeSeconds = 0, fullSeconds = 0;
    for (auto _ : state) {
        prepare();
        auto const start = threadCpuSeconds();
        change();
        auto const changed = threadCpuSeconds();
        fullRender();
        auto const rendered = threadCpuSeconds();
        changeSeconds += changed - start;
        fullSeconds += rendered - changed;
        state.SetIterationTime(changed - start);
    }
    state.counters["share"] = fullSeconds > 0 ? changeSeconds / fullSeconds : 0;
    state.counters["fullRenderUs"] = benchmark::Counter(fullSeconds * 1e6, benchmark::Counter::kAvgIterations);
}

template <typename Change, typename FullRender>
void measureShare(benchmark::State& state, Change&& change, FullRender&& fullRender)
{
    measureShare(
        state, [] {}, std::forward<Change>(change), std::forward<FullRender>(fullRender));
}

} // namespace lumora::bench
