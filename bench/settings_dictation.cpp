// The settings' dictation tab: what one switch change costs the page server (render, layout and the patch of what
// changed) beside the tab's full render, and what a tile press in the open overlay gallery costs beside the gallery
// sheet's full render, in the same run.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "app/LumoraModel.hpp"
#include "diagnostics/LocalUsageStore.hpp"
#include "insertion/InsertionState.hpp"
#include "platform/defaults/InMemoryUserDefaults.hpp"
#include "platform/ui/HtmlPatcher.hpp"
#include "platform/ui/HtmlRenderer.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "platform/ui/Views.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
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

// A model without stores over in-memory defaults, driven by hand, and a graph of `view` over it whose first page
// was sent.
struct DictationBench {
    explicit DictationBench(ui::View (*make)(), ui::Size size)
        : make(make)
        , size(size)
        , graph(make().environmentObject(shared))
    {
        graph.update(size);
        patcher.update(graph.root());
    }
    void sendFullPage(std::size_t& bytes)
    {
        graph.setRoot(make().environmentObject(shared));
        auto html = ui::renderHtml(graph.update(size));
        bytes = html.size();
        benchmark::DoNotOptimize(html);
    }
    // The change the person made, then what the page server does with it.
    void sendPatch(double& bytes)
    {
        graph.update(size);
        auto update = patcher.update(graph.root());
        bytes += static_cast<double>(update.markup.size());
        benchmark::DoNotOptimize(update);
    }

    ui::View (*make)();
    ui::Size size;
    ManualClock clock;
    MainExecutor executor { clock };
    InMemoryUserDefaults defaults;
    std::unique_ptr<LumoraModel> model
        = std::make_unique<LumoraModel>(LumoraModel::Services { defaults, executor, [] { return false; } }, nullptr,
            nullptr, LocalUsageStore(defaults), nullptr);
    std::shared_ptr<LumoraModel> shared { model.get(), [](LumoraModel*) {} };
    ui::ViewGraph graph;
    ui::HtmlPatcher patcher;
};

ui::View gallerySheet()
{
    return ui::View(DictationOverlayGallerySheet { [] {} });
}

void BM_DictationTabFullRender(benchmark::State& state)
{
    DictationBench bench(dictationTab, kPage);
    std::size_t bytes = 0;
    for (auto _ : state)
        bench.sendFullPage(bytes);
    state.counters["bytesSent"] = static_cast<double>(bytes);
}
BENCHMARK(BM_DictationTabFullRender)->Unit(benchmark::kMicrosecond);

// The punctuation switch pressed, as the page's click reaches it.
void BM_DictationTabSwitchChange(benchmark::State& state)
{
    DictationBench bench(dictationTab, kPage);
    ui::Inspector inspector(bench.graph, kPage);
    double bytes = 0;
    for (auto _ : state) {
        inspector.byId("auto-punctuation").press();
        bench.sendPatch(bytes);
    }
    state.counters["bytesSent"] = benchmark::Counter(bytes, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DictationTabSwitchChange)->Unit(benchmark::kMicrosecond);

void BM_GalleryFullRender(benchmark::State& state)
{
    DictationBench bench(gallerySheet, kSheet);
    std::size_t bytes = 0;
    for (auto _ : state)
        bench.sendFullPage(bytes);
    state.counters["bytesSent"] = static_cast<double>(bytes);
}
BENCHMARK(BM_GalleryFullRender)->Unit(benchmark::kMicrosecond);

// Two tiles pressed in turn, so that every press moves the mark.
void BM_GalleryTilePress(benchmark::State& state)
{
    DictationBench bench(gallerySheet, kSheet);
    ui::Inspector inspector(bench.graph, kSheet);
    double bytes = 0;
    bool halo = false;
    for (auto _ : state) {
        halo = !halo;
        inspector.byId(halo ? "overlay-tile-halo" : "overlay-tile-vague").press();
        bench.sendPatch(bytes);
    }
    state.counters["bytesSent"] = benchmark::Counter(bytes, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_GalleryTilePress)->Unit(benchmark::kMicrosecond);

} // namespace
