// The home page over 1,000 dictations: a switch to home from another section, and the home page after one new
// dictation at the head of the history (views, layout and the patch of what changed), each beside the window's full
// render with home shown (views, layout, the whole fragment) in the same run.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "PageBench.hpp"
#include "account/AccountState.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "library/LibraryState.hpp"
#include "library/OnboardingState.hpp"
#include "platform/ui/AppStorage.hpp"
#include "platform/ui/HtmlPatcher.hpp"
#include "platform/ui/HtmlRenderer.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "platform/ui/Views.hpp"
#include "ui/shell/ContentView.hpp"
#include "ui/shell/Section.hpp"

namespace {

using namespace lumora;

constexpr ui::Size kWindow { 1300, 800 };
constexpr int kEntries = 1000;

Transcript dictation(Date date, int i)
{
    Transcript t;
    t.id = UUID::random();
    t.date = date;
    t.text = (i % 5 == 0 ? "Compte rendu de la réunion du projet avec les équipes de Lyon et de Nantes, numéro "
                         : "Une note dictée en passant, numéro ")
        + std::to_string(i);
    t.duration = 3 + i % 20;
    return t;
}

// An onboarded, signed-in model with 1,000 dictations, the last one just now, showing home in the main window.
struct HomeBench : bench::PageBench {
    HomeBench()
    {
        LanguageOverrideBox::shared().setStored("fr");
        clock.setNow(Date {} + std::chrono::seconds(1'800'000'000));
        model->onboarding().hasCompletedOnboarding = true;
        model->account().isRestoringSession = false;
        model->account().accountEmail = std::string("ana@orvalin.test");
        std::vector<Transcript> history;
        for (int i = 0; i < kEntries; ++i)
            history.push_back(dictation(clock.now() - std::chrono::minutes(i * 37), i));
        model->library().history = std::move(history);
        model->selectSection(Section::home);
        show(root(), kWindow);
    }
    ~HomeBench() { LanguageOverrideBox::shared().setStored(std::nullopt); }
    ui::View root()
    {
        return ui::View(ContentView {})
            .environmentObject(shared)
            .environment(ui::env::userDefaults, static_cast<UserDefaults*>(&defaults));
    }
    ui::HtmlPatcher::Update patched()
    {
        graph.update(kWindow);
        return patcher.update(graph.root());
    }
};

// The window as a new page shows it, home selected.
void BM_HomeFullRender(benchmark::State& state)
{
    HomeBench bench;
    std::size_t bytes = 0;
    for (auto _ : state) {
        bench.graph.setRoot(bench.root());
        auto html = ui::renderHtml(bench.graph.update(kWindow));
        bytes = html.size();
        benchmark::DoNotOptimize(html);
    }
    state.counters["bytesSent"] = static_cast<double>(bytes);
}
BENCHMARK(BM_HomeFullRender)->Unit(benchmark::kMicrosecond);

// Home chosen while the dictionary shows; going back to the dictionary is not timed.
void BM_SwitchToHome(benchmark::State& state)
{
    HomeBench bench;
    double bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bench.model->selectSection(Section::dictionary);
        benchmark::DoNotOptimize(bench.patched());
        state.ResumeTiming();
        bench.model->selectSection(Section::home);
        auto update = bench.patched();
        bytes += static_cast<double>(update.full ? 1e9 : update.markup.size());
        benchmark::DoNotOptimize(update);
    }
    state.counters["bytesSent"] = benchmark::Counter(bytes, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SwitchToHome)->Unit(benchmark::kMicrosecond);

// One dictation more at the head of the history, as the end of a dictation puts it there.
void BM_HomeAfterOneNewEntry(benchmark::State& state)
{
    HomeBench bench;
    int i = kEntries;
    double bytes = 0;
    for (auto _ : state) {
        state.PauseTiming(); // the model's own copy of its history is not the page's cost
        auto history = *bench.model->library().history;
        history.insert(history.begin(), dictation(bench.clock.now(), i++));
        history.pop_back(); // the size stays 1,000 across iterations
        state.ResumeTiming();
        bench.model->library().history = std::move(history);
        auto update = bench.patched();
        bytes += static_cast<double>(update.full ? 1e9 : update.markup.size());
        benchmark::DoNotOptimize(update);
    }
    state.counters["bytesSent"] = benchmark::Counter(bytes, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_HomeAfterOneNewEntry)->Unit(benchmark::kMicrosecond);

} // namespace
