// The settings surface: what a keystroke in its search field and one switch change cost the page server (render,
// layout and the patch of what changed) beside the surface's full render, in the same run.

#include <benchmark/benchmark.h>

#include <functional>
#include <string>

#include "PageBench.hpp"
#include "platform/ui/HtmlPatcher.hpp"
#include "platform/ui/HtmlRenderer.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "platform/ui/Views.hpp"
#include "ui/pages/settings/SettingsSurface.hpp"

namespace {

using namespace lumora;

constexpr ui::Size kPage { 1180, 1400 };

ui::View surface() { return ui::View(ProductPages::Settings { "Prêt à synchroniser" }); }

// The whole surface sent each time: views, layout and the whole fragment.
void BM_SettingsSurfaceFullRender(benchmark::State& state)
{
    bench::PageBench bench;
    bench.show(surface().environmentObject(bench.shared), kPage);
    std::size_t bytes = 0;
    for (auto _ : state) {
        bench.graph.setRoot(surface().environmentObject(bench.shared));
        auto html = ui::renderHtml(bench.graph.update(kPage));
        bytes = html.size();
        benchmark::DoNotOptimize(html);
    }
    state.counters["bytesSent"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SettingsSurfaceFullRender)->Unit(benchmark::kMicrosecond);

// `act` run on the shown surface, then what the page server does with the change: render, layout and the patch.
void measureChange(benchmark::State& state, std::function<void(ui::Inspector&, long)> const& act)
{
    bench::PageBench bench;
    bench.show(surface().environmentObject(bench.shared), kPage);
    ui::Inspector inspector(bench.graph, kPage);
    act(inspector, -1);
    bench.graph.update(kPage);
    bench.patcher.update(bench.graph.root());
    double bytes = 0;
    long turn = 0;
    for (auto _ : state) {
        act(inspector, turn++);
        bench.graph.update(kPage);
        auto update = bench.patcher.update(bench.graph.root());
        bytes += static_cast<double>(update.markup.size());
        benchmark::DoNotOptimize(update);
    }
    state.counters["bytesSent"] = benchmark::Counter(bytes, benchmark::Counter::kAvgIterations);
}

// One letter typed, then taken back, into a query already narrowing the groups: "micr" and "micro" in turn.
void BM_SettingsSurfaceSearchKeystroke(benchmark::State& state)
{
    measureChange(state, [](ui::Inspector& inspector, long turn) {
        auto field = inspector.first([](ui::Node const& n) { return n.kind == ui::NodeKind::textField; });
        field->type(turn % 2 == 0 ? "micro" : "micr");
    });
}
BENCHMARK(BM_SettingsSurfaceSearchKeystroke)->Unit(benchmark::kMicrosecond);

// The general tab's automatic insertion switch pressed.
void BM_SettingsSurfaceSwitchChange(benchmark::State& state)
{
    measureChange(state, [](ui::Inspector& inspector, long turn) {
        if (turn >= 0)
            inspector.byId("settings-auto-insert").press();
    });
}
BENCHMARK(BM_SettingsSurfaceSwitchChange)->Unit(benchmark::kMicrosecond);

} // namespace
