// The word diff view of a transformation preview: its views built, laid out in a 720-point column and rendered as
// the page's fragment, for a change of 600 words and one of 1,200 (every fifth word replaced), in the same run. The
// runs come from the word diff beforehand: the view's cost alone, which should grow linearly with the words.
// This machine's speed drifts by half from one second to the next, so the growth is read from the two sizes timed in
// turn within each iteration ("growth": the 1,200-word time over the 600-word time, summed over the run).

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/ui/HtmlRenderer.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "text/WordDiff.hpp"
#include "ui/components/TransformationDiffView.hpp"

namespace {

using namespace lumora;

constexpr ui::Size kColumn { 720, 600 };

TransformationDiffView changeOf(int words)
{
    std::string earlier, later;
    for (int i = 0; i < words; ++i) {
        auto const word = "mot" + std::to_string(i);
        earlier += (i ? " " : "") + word;
        later += (i ? " " : "") + (i % 5 == 0 ? "terme" + std::to_string(i) : word);
    }
    auto segments = WordDiff::segments(earlier, later);
    auto const [added, removed] = WordDiff::changedWordCounts(segments);
    return { std::move(segments), added, removed };
}

void BM_DiffViewBuiltLaidOutRendered(benchmark::State& state)
{
    auto const view = changeOf(static_cast<int>(state.range(0)));
    ui::ViewGraph graph { view };
    std::size_t bytes = 0;
    for (auto _ : state) {
        graph.setRoot(view);
        auto html = ui::renderHtml(graph.update(kColumn));
        bytes = html.size();
        benchmark::DoNotOptimize(html);
    }
    state.counters["runs"] = static_cast<double>(view.segments.size());
    state.counters["bytesSent"] = static_cast<double>(bytes);
}
BENCHMARK(BM_DiffViewBuiltLaidOutRendered)->Arg(600)->Arg(1200)->Unit(benchmark::kMicrosecond);

void BM_DiffViewGrowthFrom600To1200Words(benchmark::State& state)
{
    auto const small = changeOf(600), large = changeOf(1200);
    ui::ViewGraph smallGraph { small }, largeGraph { large };
    auto const timed = [](ui::ViewGraph& graph, TransformationDiffView const& view) {
        auto const start = std::chrono::steady_clock::now();
        graph.setRoot(view);
        auto html = ui::renderHtml(graph.update(kColumn));
        benchmark::DoNotOptimize(html);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    double smallSeconds = 0, largeSeconds = 0;
    for (auto _ : state) {
        auto const s = timed(smallGraph, small);
        auto const l = timed(largeGraph, large);
        smallSeconds += s;
        largeSeconds += l;
        state.SetIterationTime(s + l);
    }
    state.counters["growth"] = largeSeconds / smallSeconds;
}
BENCHMARK(BM_DiffViewGrowthFrom600To1200Words)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
