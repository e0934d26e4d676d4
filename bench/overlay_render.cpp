// Cost of one level change on the dictation overlay, for each of its styles: the views rebuilt, laid out and the
// page's patch written. The meter publishes up to 20 changes a second, so each must stay far below 1 ms.

#include <benchmark/benchmark.h>

#include <memory>

#include "audio/DictationLevelMeter.hpp"
#include "overlay/OverlayView.hpp"
#include "platform/ui/HtmlPatcher.hpp"
#include "platform/ui/HtmlRenderer.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"

namespace {

using namespace lumora;

void BM_OverlayLevelChange(benchmark::State& state)
{
    auto const style = allDictationOverlayStyles()[static_cast<std::size_t>(state.range(0))];
    ManualClock clock;
    MainExecutor main { clock };
    auto meter = std::make_shared<DictationLevelMeter>(main, clock);
    auto overlay = std::make_shared<DictationOverlayState>(style);
    overlay->elapsed = 42;
    overlay->shortcut = "⌃⌥W";
    auto const size = panelSize(style);
    ui::ViewGraph graph { OverlayView { overlay, meter, std::nullopt } };
    ui::HtmlPatcher patcher;
    graph.update(size);
    patcher.update(graph.root());
    std::size_t bytes = 0;
    int step = 0;
    for (auto _ : state) {
        meter->level = (++step % 20) / 20.0;
        graph.update(size);
        auto update = patcher.update(graph.root());
        bytes = update.markup.size();
        benchmark::DoNotOptimize(update);
    }
    state.SetLabel(std::string(rawValue(style)));
    state.counters["bytesSent"] = static_cast<double>(bytes);
}
BENCHMARK(BM_OverlayLevelChange)->DenseRange(0, 14)->Unit(benchmark::kMicrosecond);

// The whole overlay written afresh, as a newly opened page gets it.
void BM_OverlayFullRender(benchmark::State& state)
{
    auto const style = allDictationOverlayStyles()[static_cast<std::size_t>(state.range(0))];
    auto overlay = std::make_shared<DictationOverlayState>(style);
    auto const size = panelSize(style);
    ui::ViewGraph graph { OverlayView { overlay, nullptr, 0.6 } };
    for (auto _ : state) {
        graph.setRoot(OverlayView { overlay, nullptr, 0.6 });
        std::string html = ui::renderHtml(graph.update(size));
        benchmark::DoNotOptimize(html);
    }
    state.SetLabel(std::string(rawValue(style)));
}
BENCHMARK(BM_OverlayFullRender)->DenseRange(0, 14)->Unit(benchmark::kMicrosecond);

} // namespace
