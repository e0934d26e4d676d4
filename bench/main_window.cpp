// The main window's page: what a 1-point resize within a size class and a sidebar collapse cost the page server
// (views, layout and the patch of what changed) beside the window's full render (views, layout, the whole
// fragment) in the same run.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "PageBench.hpp"
#include "account/AccountState.hpp"
#include "app/LumoraModel.hpp"
#include "diagnostics/LocalUsageStore.hpp"
#include "library/OnboardingState.hpp"
#include "platform/defaults/InMemoryUserDefaults.hpp"
#include "platform/ui/AppStorage.hpp"
#include "platform/ui/HtmlPatcher.hpp"
#include "platform/ui/HtmlRenderer.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "platform/ui/Views.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "ui/shell/ContentView.hpp"

namespace {

using namespace lumora;

constexpr ui::Size kWindow { 1300, 800 };
constexpr ui::Size kWindowOnePointWider { 1301, 800 };

// An onboarded, signed-in model showing the workspace.
struct WindowBench : bench::PageBench {
    WindowBench()
    {
        model->onboarding().hasCompletedOnboarding = true;
        model->account().isRestoringSession = false;
        model->account().accountEmail = std::string("ana@orvalin.test");
        show(root(), kWindow);
    }
    ui::View root()
    {
        return ui::View(ContentView {})
            .environmentObject(shared)
            .environment(ui::env::userDefaults, static_cast<UserDefaults*>(&defaults));
    }
    // A new page of the main window: views, layout and the whole fragment.
    std::string renderWhole()
    {
        graph.setRoot(root());
        return ui::renderHtml(graph.update(kWindow));
    }
    ui::HtmlPatcher::Update patchedAt(ui::Size size)
    {
        graph.update(size);
        return patcher.update(graph.root());
    }
    // The browser window one point wider, then back: the same size class, so the sidebar keeps its form.
    ui::HtmlPatcher::Update resizeWithinClass()
    {
        wider = !wider;
        return patchedAt(wider ? kWindowOnePointWider : kWindow);
    }
    // The sidebar collapsed, then expanded again, through its stored preference.
    ui::HtmlPatcher::Update toggleSidebar()
    {
        expanded = !expanded;
        defaults.set("workspace.sidebarExpanded", expanded);
        return patchedAt(kWindow);
    }

    bool wider = false;
    bool expanded = true;
};

// What a new page of the main window costs.
void BM_MainWindowFullRender(benchmark::State& state)
{
    WindowBench bench;
    bench::measureFullRender(state, [&] { return bench.renderWhole(); });
}
BENCHMARK(BM_MainWindowFullRender)->Unit(benchmark::kMicrosecond);

void BM_ResizeWithinClass(benchmark::State& state)
{
    WindowBench bench;
    double bytes = 0;
    auto const renders = bench.graph.renderCount(), layouts = bench.graph.layoutCount();
    for (auto _ : state) {
        auto update = bench.resizeWithinClass();
        bytes += static_cast<double>(update.full ? 1e9 : update.markup.size());
        benchmark::DoNotOptimize(update);
    }
    state.counters["bytesSent"] = benchmark::Counter(bytes, benchmark::Counter::kAvgIterations);
    // The passes a change takes: each render runs the bodies in its way, each layout places what changed.
    state.counters["renders"] = benchmark::Counter(
        static_cast<double>(bench.graph.renderCount() - renders), benchmark::Counter::kAvgIterations);
    state.counters["layouts"] = benchmark::Counter(
        static_cast<double>(bench.graph.layoutCount() - layouts), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ResizeWithinClass)->Unit(benchmark::kMicrosecond);

void BM_SidebarCollapse(benchmark::State& state)
{
    WindowBench bench;
    double bytes = 0;
    auto const renders = bench.graph.renderCount(), layouts = bench.graph.layoutCount();
    for (auto _ : state) {
        auto update = bench.toggleSidebar();
        bytes += static_cast<double>(update.full ? 1e9 : update.markup.size());
        benchmark::DoNotOptimize(update);
    }
    state.counters["bytesSent"] = benchmark::Counter(bytes, benchmark::Counter::kAvgIterations);
    // The passes a change takes: each render runs the bodies in its way, each layout places what changed.
    state.counters["renders"] = benchmark::Counter(
        static_cast<double>(bench.graph.renderCount() - renders), benchmark::Counter::kAvgIterations);
    state.counters["layouts"] = benchmark::Counter(
        static_cast<double>(bench.graph.layoutCount() - layouts), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SidebarCollapse)->Unit(benchmark::kMicrosecond);

// Each change beside the window's full render, timed in turn.
void BM_ResizeWithinClassShareOfFullRender(benchmark::State& state)
{
    WindowBench changing, whole;
    bench::measureShare(
        state, [&] { benchmark::DoNotOptimize(changing.resizeWithinClass()); },
        [&] { benchmark::DoNotOptimize(whole.renderWhole()); });
}
BENCHMARK(BM_ResizeWithinClassShareOfFullRender)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_SidebarCollapseShareOfFullRender(benchmark::State& state)
{
    WindowBench changing, whole;
    bench::measureShare(
        state, [&] { benchmark::DoNotOptimize(changing.toggleSidebar()); },
        [&] { benchmark::DoNotOptimize(whole.renderWhole()); });
}
BENCHMARK(BM_SidebarCollapseShareOfFullRender)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
