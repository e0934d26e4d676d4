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
    // The window as a new page shows it: views, layout and the whole fragment.
    std::string renderWhole()
    {
        graph.setRoot(root());
        return ui::renderHtml(graph.update(kWindow));
    }
    // The dictionary shown, as before a switch to home: not the switch's cost.
    void leaveHome()
    {
        model->selectSection(Section::dictionary);
        benchmark::DoNotOptimize(patched());
    }
    ui::HtmlPatcher::Update switchToHome()
    {
        model->selectSection(Section::home);
        return patched();
    }
    // The history with one dictation more at its head, as the end of a dictation puts it there, and one fewer at its
    // tail so that its size stays 1,000: the model's own copy of its history, not the page's cost.
    std::vector<Transcript> historyWithNewEntry()
    {
        auto history = *model->library().history;
        history.insert(history.begin(), dictation(clock.now(), nextEntry++));
        history.pop_back();
        return history;
    }
    ui::HtmlPatcher::Update showHistory(std::vector<Transcript> history)
    {
        model->library().history = std::move(history);
        return patched();
    }

    int nextEntry = kEntries;
};

// The window as a new page shows it, home selected.
void BM_HomeFullRender(benchmark::State& state)
{
    HomeBench bench;
    bench::measureFullRender(state, [&] { return bench.renderWhole(); });
}
BENCHMARK(BM_HomeFullRender)->Unit(benchmark::kMicrosecond);

// Home chosen while the dictionary shows; going back to the dictionary is not timed.
void BM_SwitchToHome(benchmark::State& state)
{
    HomeBench bench;
    double bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bench.leaveHome();
        state.ResumeTiming();
        auto update = bench.switchToHome();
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
    double bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto history = bench.historyWithNewEntry();
        state.ResumeTiming();
        auto update = bench.showHistory(std::move(history));
        bytes += static_cast<double>(update.full ? 1e9 : update.markup.size());
        benchmark::DoNotOptimize(update);
    }
    state.counters["bytesSent"] = benchmark::Counter(bytes, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_HomeAfterOneNewEntry)->Unit(benchmark::kMicrosecond);

// Each change beside the window's full render with home shown, timed in turn.
void BM_SwitchToHomeShareOfFullRender(benchmark::State& state)
{
    HomeBench changing, whole;
    bench::measureShare(
        state, [&] { changing.leaveHome(); }, [&] { benchmark::DoNotOptimize(changing.switchToHome()); },
        [&] { benchmark::DoNotOptimize(whole.renderWhole()); });
}
BENCHMARK(BM_SwitchToHomeShareOfFullRender)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_HomeAfterOneNewEntryShareOfFullRender(benchmark::State& state)
{
    HomeBench changing, whole;
    std::vector<Transcript> history;
    bench::measureShare(
        state, [&] { history = changing.historyWithNewEntry(); },
        [&] { benchmark::DoNotOptimize(changing.showHistory(std::move(history))); },
        [&] { benchmark::DoNotOptimize(whole.renderWhole()); });
}
BENCHMARK(BM_HomeAfterOneNewEntryShareOfFullRender)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
