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
};

// What a new page of the main window costs.
void BM_MainWindowFullRender(benchmark::State& state)
{
    WindowBench bench;
    std::size_t bytes = 0;
    for (auto _ : state) {
        bench.graph.setRoot(bench.root());
        auto html = ui::renderHtml(bench.graph.update(kWindow));
        bytes = html.size();
        benchmark::DoNotOptimize(html);
    }
    state.counters["bytesSent"] = static_cast<double>(bytes);
}
BENCHMARK(BM_MainWindowFullRender)->Unit(benchmark::kMicrosecond);

// The browser window one point wider, then back: the same size class, so the sidebar keeps its form.
void BM_ResizeWithinClass(benchmark::State& state)
{
    WindowBench bench;
    double bytes = 0;
    bool wider = false;
    for (auto _ : state) {
        wider = !wider;
        bench.graph.update(wider ? kWindowOnePointWider : kWindow);
        auto update = bench.patcher.update(bench.graph.root());
        bytes += static_cast<double>(update.full ? 1e9 : update.markup.size());
        benchmark::DoNotOptimize(update);
    }
    state.counters["bytesSent"] = benchmark::Counter(bytes, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ResizeWithinClass)->Unit(benchmark::kMicrosecond);

// The sidebar collapsed, then expanded again, through its stored preference.
void BM_SidebarCollapse(benchmark::State& state)
{
    WindowBench bench;
    double bytes = 0;
    bool expanded = true;
    for (auto _ : state) {
        expanded = !expanded;
        bench.defaults.set("workspace.sidebarExpanded", expanded);
        bench.graph.update(kWindow);
        auto update = bench.patcher.update(bench.graph.root());
        bytes += static_cast<double>(update.full ? 1e9 : update.markup.size());
        benchmark::DoNotOptimize(update);
    }
    state.counters["bytesSent"] = benchmark::Counter(bytes, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SidebarCollapse)->Unit(benchmark::kMicrosecond);

} // namespace
