// The command palette: what one keystroke in its search field costs the page server (matching the 18 candidates,
// the views, layout and the patch of what changed) beside the palette's full render in the same run, and the
// matching alone beside a byte-wise case-folded search of the same titles.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "PageBench.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "diagnostics/LocalUsageStore.hpp"
#include "insertion/TextCommand.hpp"
#include "platform/defaults/InMemoryUserDefaults.hpp"
#include "platform/ui/HtmlPatcher.hpp"
#include "platform/ui/HtmlRenderer.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "platform/ui/Views.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "ui/shell/CommandPalette.hpp"
#include "ui/shell/Section.hpp"

namespace {

using namespace lumora;

constexpr ui::Size kRegion { 1000, 760 };
// What a person types, one key at a time, then erases: every step is one keystroke.
std::vector<std::string> const kKeystrokes { "t", "tr", "tra", "tran", "trans", "tra", "t", "" };

struct PaletteBench : bench::PageBench {
    PaletteBench()
    {
        LanguageOverrideBox::shared().setStored("fr");
        show(root(), kRegion);
        field = ui::Inspector(graph, kRegion).byId("palette-search").identity();
    }
    ~PaletteBench() { LanguageOverrideBox::shared().setStored(std::nullopt); }
    ui::View root()
    {
        return ui::View(CommandPalette { shared, [](Section) {} });
    }
    // A palette opened afresh: views, layout and the whole fragment.
    std::string renderWhole()
    {
        graph.setRoot(root());
        return ui::renderHtml(graph.update(kRegion));
    }
    // One key typed into the open palette's field: the query changes, the list is matched, drawn and patched. The
    // page server takes it so: the field by the identity the page was given, and the page's report of what it shows.
    ui::HtmlPatcher::Update keystroke()
    {
        auto const& typed = kKeystrokes[step++ % kKeystrokes.size()];
        ui::Inspector inspector(graph, kRegion);
        ui::NodeRef(inspector, field).type(typed);
        patcher.reported(field, typed);
        graph.update(kRegion);
        return patcher.update(graph.root());
    }

    std::size_t step = 0;
    std::string field; // the search field's identity
};

void BM_PaletteFullRender(benchmark::State& state)
{
    PaletteBench bench;
    for (auto _ : state)
        benchmark::DoNotOptimize(bench.renderWhole());
}
BENCHMARK(BM_PaletteFullRender)->Unit(benchmark::kMicrosecond);

void BM_PaletteKeystroke(benchmark::State& state)
{
    PaletteBench bench;
    double bytes = 0;
    for (auto _ : state) {
        auto update = bench.keystroke();
        bytes += static_cast<double>(update.full ? 1e9 : update.markup.size());
        benchmark::DoNotOptimize(update);
    }
    state.counters["bytesSent"] = benchmark::Counter(bytes, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PaletteKeystroke)->Unit(benchmark::kMicrosecond);

// A keystroke beside the palette's full render, timed in turn.
void BM_PaletteKeystrokeShareOfFullRender(benchmark::State& state)
{
    PaletteBench typing, whole;
    bench::measureShare(
        state, [&] { benchmark::DoNotOptimize(typing.keystroke()); },
        [&] { benchmark::DoNotOptimize(whole.renderWhole()); });
}
BENCHMARK(BM_PaletteKeystrokeShareOfFullRender)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The palette's matching of the 18 candidates for each query.
void BM_PaletteMatching(benchmark::State& state)
{
    PaletteBench bench;
    CommandPalette palette { bench.shared, [](Section) {} };
    std::size_t step = 0;
    for (auto _ : state) {
        palette.query.set(kKeystrokes[step++ % (kKeystrokes.size() - 1)]);
        auto found = palette.results();
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_PaletteMatching);

// The floor: the same titles lower-cased byte by byte once, each query lower-cased and searched with find.
void BM_ByteWiseFoldedSearch(benchmark::State& state)
{
    PaletteBench bench;
    auto const lower = [](std::string text) {
        std::transform(
            text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return text;
    };
    std::vector<std::string> titles;
    for (auto section : CommandPalette::sectionCandidates())
        titles.push_back(lower(title(section)));
    for (auto command : CommandPalette::paletteCommands)
        titles.push_back(lower(localizedText(titleKey(command), "fr")));
    std::size_t step = 0;
    for (auto _ : state) {
        auto const query = lower(kKeystrokes[step++ % (kKeystrokes.size() - 1)]);
        std::vector<std::size_t> found;
        for (std::size_t i = 0; i < titles.size(); ++i)
            if (titles[i].find(query) != std::string::npos)
                found.push_back(i);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_ByteWiseFoldedSearch);

} // namespace
