// Rendering cost of the view layer on a window-sized list of 500, 1,000 and 2,000 rows (a few thousand nodes): the
// full render a new page gets (views, layout, the whole fragment) beside the update after one change of the model
// (views, layout and the patches of what changed), with the bytes each sends. The update also runs at 4,000 rows,
// to show how its cost grows with the rows.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/HtmlPatcher.hpp"
#include "platform/ui/HtmlRenderer.hpp"
#include "platform/ui/Observable.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "platform/ui/Views.hpp"

namespace {

using namespace lumora::ui;

constexpr Size kWindow { 1180, 780 };

class HistoryModel : public Observable {
public:
    Published<int> highlighted { *this, 0 };
};

// One entry of a history-like list: a symbol, two texts, a spacer and a button, with decorations.
struct HistoryRow {
    int index = 0;
    bool highlighted = false;

    bool operator==(HistoryRow const&) const = default;

    View body() const
    {
        return row(
            { symbol("waveform"),
                column({ text("Transcription " + std::to_string(index)).font(Font::forStyle(TextStyle::headline)),
                           text("Le " + std::to_string(index % 28 + 1) + " mars, 42 mots")
                               .foreground(Color::black(0.55)) },
                    HAlign::leading, 2),
                spacer(), button("Copier", [] {}).buttonStyle(ButtonStyle::borderless) })
            .padding(8)
            .background(
                highlighted ? Paint(Color::rgb(0.91, 0.35, 0.29, 0.15)) : Paint(Color::clear()), Shape::rounded(8));
    }
};

struct History {
    std::shared_ptr<HistoryModel> model;
    int entries = 0;

    View body() const
    {
        int current = model->highlighted.get();
        std::vector<View> rows;
        rows.reserve(static_cast<std::size_t>(entries));
        for (int i = 0; i < entries; ++i)
            rows.push_back(View(HistoryRow { i, i == current }).id("entry-" + std::to_string(i)));
        return scroll(column(std::move(rows), HAlign::leading, 4));
    }
};

std::size_t countNodes(Node const& n)
{
    std::size_t total = 1;
    for (auto const& c : n.children)
        total += countNodes(*c);
    return total;
}

// What a new page costs: every view rendered, laid out and written whole.
void BM_FullRender(benchmark::State& state)
{
    auto model = std::make_shared<HistoryModel>();
    History history { model, static_cast<int>(state.range(0)) };
    ViewGraph graph { history };
    graph.update(kWindow);
    std::size_t bytes = 0;
    int next = 0;
    for (auto _ : state) {
        model->highlighted.set(++next % history.entries);
        graph.setRoot(history); // nothing of the last render is kept
        std::string html = renderHtml(graph.update(kWindow));
        bytes = html.size();
        benchmark::DoNotOptimize(html);
    }
    state.counters["nodes"] = static_cast<double>(countNodes(*graph.root()));
    state.counters["bytesSent"] = static_cast<double>(bytes);
}
BENCHMARK(BM_FullRender)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMicrosecond);

// What the page server does after one change (one row loses the highlight, another takes it): render the views
// again, lay them out, write the patches of the changed rows.
void BM_UpdateAfterOneChange(benchmark::State& state)
{
    auto model = std::make_shared<HistoryModel>();
    History history { model, static_cast<int>(state.range(0)) };
    ViewGraph graph { history };
    HtmlPatcher patcher;
    graph.update(kWindow);
    patcher.update(graph.root());
    std::size_t bytes = 0, subtrees = 0;
    int next = 0;
    for (auto _ : state) {
        model->highlighted.set(++next % history.entries);
        graph.update(kWindow);
        auto update = patcher.update(graph.root());
        bytes = update.markup.size();
        subtrees = update.targets.size();
        benchmark::DoNotOptimize(update);
    }
    state.counters["nodes"] = static_cast<double>(countNodes(*graph.root()));
    state.counters["bytesSent"] = static_cast<double>(bytes);
    state.counters["subtreesSent"] = static_cast<double>(subtrees);
    // Seconds per row: flat while the update grows no faster than the rows.
    state.counters["perRow"] = benchmark::Counter(static_cast<double>(history.entries),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_UpdateAfterOneChange)->Arg(500)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMicrosecond);

} // namespace
