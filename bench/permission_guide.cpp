// The permission callout's guide on its 0.05 s clock: what one tick costs the page server (render, layout and the
// patch of what changed) beside the callout surface's full render (views, layout, the whole fragment) in the same
// run, and what a tick of a still guide (reduce motion on) costs: nothing rendered.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "PageBench.hpp"
#include "app/LumoraModel.hpp"
#include "diagnostics/LocalUsageStore.hpp"
#include "library/OnboardingState.hpp"
#include "platform/defaults/InMemoryUserDefaults.hpp"
#include "platform/permissions/ScriptedSystemPermissions.hpp"
#include "platform/ui/HtmlPatcher.hpp"
#include "platform/ui/HtmlRenderer.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "platform/ui/Views.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "ui/pages/onboarding/PermissionCallout.hpp"

namespace {

using namespace lumora;
using namespace std::chrono_literals;

constexpr ui::Size kColumn { 520, 400 };

// A model with scripted permissions, driven by hand on a manual clock, and the callout over it.
struct CalloutBench : bench::PageBench {
    explicit CalloutBench(bool reduceMotion)
    {
        model->onboarding().systemPermissions = std::make_shared<permissions::ScriptedSystemPermissions>();
        show(page().environment(ui::env::reduceMotion, reduceMotion), kColumn);
    }
    ui::View page() const
    {
        return ui::View(PermissionCallout { MacPermission::microphone, std::nullopt, true, true })
            .environmentObject(shared);
    }
    // A new page of the callout surface: views, layout and the whole fragment.
    std::string renderWhole()
    {
        graph.setRoot(page());
        return ui::renderHtml(graph.update(kColumn));
    }
    // The guide's clock moves one tick, the guide renders again and its patch is written.
    ui::HtmlPatcher::Update tick()
    {
        executor.advance(50ms);
        graph.update(kColumn);
        return patcher.update(graph.root());
    }
};

// What a new page of the callout surface costs.
void BM_CalloutFullRender(benchmark::State& state)
{
    CalloutBench bench(false);
    bench::measureFullRender(state, [&] { return bench.renderWhole(); });
}
BENCHMARK(BM_CalloutFullRender)->Unit(benchmark::kMicrosecond);

// One tick of an animating guide: the clock moves, the guide renders again and its patch is written. Bytes and
// subtrees are averaged over the ticks, most of which fall where the drawing does not change.
void BM_GuideTick(benchmark::State& state)
{
    CalloutBench bench(false);
    double bytes = 0, subtrees = 0;
    for (auto _ : state) {
        auto update = bench.tick();
        bytes += static_cast<double>(update.markup.size());
        subtrees += static_cast<double>(update.targets.size());
        benchmark::DoNotOptimize(update);
    }
    state.counters["bytesSent"] = benchmark::Counter(bytes, benchmark::Counter::kAvgIterations);
    state.counters["subtreesSent"] = benchmark::Counter(subtrees, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_GuideTick)->Unit(benchmark::kMicrosecond);

// A tick of an animating guide beside the callout surface's full render, timed in turn.
void BM_GuideTickShareOfFullRender(benchmark::State& state)
{
    CalloutBench ticking(false), whole(false);
    bench::measureShare(
        state, [&] { benchmark::DoNotOptimize(ticking.tick()); },
        [&] { benchmark::DoNotOptimize(whole.renderWhole()); });
}
BENCHMARK(BM_GuideTickShareOfFullRender)->UseManualTime()->Unit(benchmark::kMicrosecond);

// One tick of a still guide: nothing changes, so nothing renders.
void BM_StillGuideTick(benchmark::State& state)
{
    CalloutBench bench(true);
    auto const renders = bench.graph.renderCount();
    for (auto _ : state) {
        bench.executor.advance(50ms);
        if (bench.graph.needsRender())
            bench.graph.update(kColumn);
    }
    state.counters["renders"] = static_cast<double>(bench.graph.renderCount() - renders);
}
BENCHMARK(BM_StillGuideTick)->Unit(benchmark::kMicrosecond);

} // namespace
