// The dictation modes page with 500 rules: what one keystroke in the editor's name costs (the one-mode-per-context
// check against every rule, the render and the patch of what changed) beside the page's full render (views,
// layout, the whole fragment) in the same run.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "PageBench.hpp"
#include "app/LumoraModel.hpp"
#include "diagnostics/LocalUsageStore.hpp"
#include "library/LibraryState.hpp"
#include "platform/defaults/InMemoryUserDefaults.hpp"
#include "platform/ui/HtmlPatcher.hpp"
#include "platform/ui/HtmlRenderer.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "ui/components/ComponentText.hpp"
#include "ui/pages/library/DictationModesView.hpp"

namespace {

using namespace lumora;

constexpr ui::Size kPage { 1180, 900 };
constexpr int kRules = 500;

// A model without a library on disk holding 500 site rules, the last one selected, and the page over it.
struct ModesBench : bench::PageBench {
    ModesBench()
    {
        std::vector<DictationModeRule> rules;
        for (int i = 0; i < kRules; ++i) {
            rules.push_back({ UUID::random(), "Mode " + std::to_string(i),
                { DictationModeTrigger::BrowserURLHost { "site" + std::to_string(i) + ".exemple.fr" } }, std::nullopt,
                std::nullopt, std::nullopt, std::nullopt });
        }
        model->library().dictationModeRules = rules;
        model->library().selectedDictationModeRuleID = rules.back().id;
        show(ui::View(DictationModesPage {}).environmentObject(shared), kPage);
    }
};

void BM_ModesPageFullRender(benchmark::State& state)
{
    ModesBench bench;
    std::size_t bytes = 0;
    for (auto _ : state) {
        bench.graph.setRoot(ui::View(DictationModesPage {}).environmentObject(bench.shared));
        auto html = ui::renderHtml(bench.graph.update(kPage));
        bytes = html.size();
        benchmark::DoNotOptimize(html);
    }
    state.counters["bytesSent"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ModesPageFullRender)->Unit(benchmark::kMicrosecond);

// One character more in the name field: the working copy changes, the editor checks it against every rule and
// renders again, and the patch is written.
void BM_ModeNameKeystroke(benchmark::State& state)
{
    ModesBench bench;
    ui::Inspector inspector(bench.graph, kPage);
    auto const field = inspector.byLabel(componentText("modes.field.nameLabel")); // in the interface language
    std::string name = "Mode";
    double bytes = 0;
    for (auto _ : state) {
        name += 'x';
        if (name.size() > 200) {
            name = "Mode";
        }
        field.type(name);
        bench.graph.update(kPage);
        auto update = bench.patcher.update(bench.graph.root());
        bytes += static_cast<double>(update.markup.size());
        benchmark::DoNotOptimize(update);
    }
    state.counters["bytesSent"] = benchmark::Counter(bytes, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ModeNameKeystroke)->Unit(benchmark::kMicrosecond);

} // namespace
