// Rendering cost of the view layer on a window-sized tree of a few thousand nodes: HTML for the local page, and a
// whole update (render of the views, layout, HTML) after a change of the model.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/HtmlRenderer.hpp"
#include "platform/ui/Observable.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "platform/ui/Views.hpp"

namespace {

using namespace lumora::ui;

class HistoryModel : public Observable {
public:
    Published<int> highlighted { *this, 0 };
};

// A history-like list: each entry is a row with a symbol, two texts, a spacer and a button, with decorations.
struct History {
    std::shared_ptr<HistoryModel> model;
    int entries = 0;

    View body() const
    {
        int current = model->highlighted.get();
        std::vector<View> rows;
        rows.reserve(static_cast<std::size_t>(entries));
        for (int i = 0; i < entries; ++i) {
            rows.push_back(
                row({ symbol("waveform"),
                        column({ text("Transcription " + std::to_string(i)).font(Font::forStyle(TextStyle::headline)),
                                   text("Le " + std::to_string(i % 28 + 1) + " mars, 42 mots")
                                       .foreground(Color::black(0.55)) },
                            HAlign::leading, 2),
                        spacer(), button("Copier", [] {}).buttonStyle(ButtonStyle::borderless) })
                    .padding(8)
                    .background(i == current ? Paint(Color::rgb(0.91, 0.35, 0.29, 0.15)) : Paint(Color::clear()),
                        Shape::rounded(8))
                    .id("entry-" + std::to_string(i)));
        }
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

void BM_RenderHtml(benchmark::State& state)
{
    auto model = std::make_shared<HistoryModel>();
    ViewGraph graph { History { model, static_cast<int>(state.range(0)) } };
    Node const& root = graph.update({ 1180, 780 });
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string html = renderHtml(root);
        bytes = html.size();
        benchmark::DoNotOptimize(html);
    }
    state.counters["nodes"] = static_cast<double>(countNodes(root));
    state.counters["htmlBytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RenderHtml)->Arg(500)->Arg(1000)->Unit(benchmark::kMicrosecond);

// What the page server does after a change: render the views again, lay them out, write the fragment.
void BM_UpdateAfterChange(benchmark::State& state)
{
    auto model = std::make_shared<HistoryModel>();
    ViewGraph graph { History { model, static_cast<int>(state.range(0)) } };
    graph.update({ 1180, 780 });
    int next = 0;
    for (auto _ : state) {
        model->highlighted.set(++next % static_cast<int>(state.range(0)));
        std::string html = renderHtml(graph.update());
        benchmark::DoNotOptimize(html);
    }
    state.counters["nodes"] = static_cast<double>(countNodes(*graph.root()));
}
BENCHMARK(BM_UpdateAfterChange)->Arg(500)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace
