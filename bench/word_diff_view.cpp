// The word diff view of a transformation preview: its views built, laid out in a 720-point column and rendered as
// the page's fragment, for a change of 600 words and one of 1,200 (every fifth word replaced), in the same run. The
// runs come from the word diff beforehand: the view's cost alone, which should grow linearly with the words.

#include <benchmark/benchmark.h>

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

} // namespace
