// The settings' dictation tab: what one switch change costs the page server (render, layout and the patch of what
// changed) beside the tab's full render, and what a tile press in the open overlay gallery costs beside the gallery
// sheet's full render, in the same run.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "PageBench.hpp"
#include "insertion/InsertionState.hpp"
#include "platform/ui/HtmlPatcher.hpp"
#include "platform/ui/HtmlRenderer.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "platform/ui/Views.hpp"
#include "ui/pages/settings/DictationOverlayGallerySheet.hpp"
#include "ui/pages/settings/SettingsDictationTab.hpp"
#include "ui/pages/settings/SettingsLayoutPlan.hpp"

namespace {

using namespace lumora;

constexpr ui::Size kPage { 1180, 2400 };
constexpr ui::Size kSheet { 720, 900 };

ui::View dictationTab()
{
    return ui::View(SettingsDictationTab {}).environment(settingsLayoutPlan, SettingsLayoutPlan { 2, 520, 28, 20 });
}

ui::View gallerySheet()
{
    return ui::View(DictationOverlayGallerySheet { [] {} });
}

// The view `make` builds, sent whole each time: views, layout and the whole fragment.
void measureFullRender(benchmark::State& state, ui::View (*make)(), ui::Size size)
{
    bench::PageBench bench;
    bench.show(make().environmentObject(bench.shared), size);
    std::size_t bytes = 0;
    for (auto _ : state) {
        bench.graph.setRoot(make().environmentObject(bench.shared));
        auto html = ui::renderHtml(bench.graph.update(size));
        bytes = html.size();
        benchmark::DoNotOptimize(html);
    }
    state.counters["bytesSent"] = static_cast<double>(bytes);
}

// The controls `ids` pressed in turn, as the page's clicks reach them, then what the page server does with each
// change: render, layout and the patch of what changed.
void measurePresses(benchmark::State& state, ui::View (*make)(), ui::Size size, std::vector<std::string> const& ids)
{
    bench::PageBench bench;
    bench.show(make().environmentObject(bench.shared), size);
    ui::Inspector inspector(bench.graph, size);
    double bytes = 0;
    std::size_t next = 0;
    for (auto _ : state) {
        inspector.byId(ids[next]).press();
        next = (next + 1) % ids.size();
        bench.graph.update(size);
        auto update = bench.patcher.update(bench.graph.root());
        bytes += static_cast<double>(update.markup.size());
        benchmark::DoNotOptimize(update);
    }
    state.counters["bytesSent"] = benchmark::Counter(bytes, benchmark::Counter::kAvgIterations);
}

void BM_DictationTabFullRender(benchmark::State& state) { measureFullRender(state, dictationTab, kPage); }
BENCHMARK(BM_DictationTabFullRender)->Unit(benchmark::kMicrosecond);

// The punctuation switch pressed.
void BM_DictationTabSwitchChange(benchmark::State& state)
{
    measurePresses(state, dictationTab, kPage, { "auto-punctuation" });
}
BENCHMARK(BM_DictationTabSwitchChange)->Unit(benchmark::kMicrosecond);

void BM_GalleryFullRender(benchmark::State& state) { measureFullRender(state, gallerySheet, kSheet); }
BENCHMARK(BM_GalleryFullRender)->Unit(benchmark::kMicrosecond);

// Two tiles pressed in turn, so that every press moves the mark.
void BM_GalleryTilePress(benchmark::State& state)
{
    measurePresses(state, gallerySheet, kSheet, { "overlay-tile-halo", "overlay-tile-vague" });
}
BENCHMARK(BM_GalleryTilePress)->Unit(benchmark::kMicrosecond);

} // namespace
