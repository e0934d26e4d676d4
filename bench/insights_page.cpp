// The insights tab over 10,000 dictations and 2,000 usage events: the page after one new dictation (figures, layout
// and patch) beside its first render (views, layout, the whole fragment) in the same run.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "PageBench.hpp"
#include "app/LumoraModel.hpp"
#include "diagnostics/LocalUsageStore.hpp"
#include "library/LibraryState.hpp"
#include "platform/defaults/InMemoryUserDefaults.hpp"
#include "platform/ui/HtmlPatcher.hpp"
#include "platform/ui/HtmlRenderer.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "platform/ui/Views.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "ui/pages/activity/InsightsPage.hpp"

namespace {

using namespace lumora;

constexpr ui::Size kWindow { 1100, 800 };

char const* const kEngines[] { "appleSpeech", "localParakeet", "localWhisper", "cloudStreaming" };
char const* const kCategories[] { "network", "insertion", "permission_microphone", "engine_install" };

Transcript dictation(Date date, int i)
{
    Transcript t;
    t.id = UUID::random();
    t.date = date;
    t.text = (i % 7 == 0 ? "Compte rendu de la réunion du projet avec les équipes "
                         : "Une note dictée en passant, numéro ")
        + std::to_string(i);
    t.duration = 3 + i % 20;
    t.provider = kEngines[i % 4];
    t.insertionResult = i % 5 ? "pasted" : "copiedNeedsAccessibility";
    t.targetApplication
        = FocusedApplication { "App " + std::to_string(i % 12), "com.example.app" + std::to_string(i % 12) };
    if (i % 3 == 0)
        t.qualityRating = i % 2 ? QualityRating::zeroEdit : QualityRating::edited;
    return t;
}

struct InsightsBench : bench::PageBench {
    InsightsBench()
    {
        clock.setNow(Date {} + std::chrono::seconds(1'800'000'000));
        auto const now = clock.now();
        std::vector<Transcript> history;
        for (int i = 0; i < 10000; ++i)
            history.push_back(dictation(now - std::chrono::minutes(i * 13), i));
        model->library().history = std::move(history);
        std::vector<LocalUsageEvent> events;
        for (int i = 0; i < 2000; ++i) {
            auto event
                = LocalUsageEvent::make(i % 4 ? LocalUsageEvent::Kind::dictationFinished : LocalUsageEvent::Kind::error,
                    now - std::chrono::minutes(i * 30),
                    i % 4 ? std::nullopt : std::optional<std::string>(kCategories[i % 16 / 4]));
            event.firstResultMilliseconds = 200 + i % 300;
            event.finalResultMilliseconds = 800 + i % 900;
            events.push_back(std::move(event));
        }
        model->usageStore.saveEvents(events);
        show(page(), kWindow);
    }

    ui::View page() const
    {
        InsightsPage insights;
        insights.calendar = { "fr_FR", "Europe/Paris" };
        return ui::scroll(ui::View(insights).padding(24)).environmentObject(shared);
    }
    ui::HtmlPatcher::Update patched()
    {
        graph.update(kWindow);
        return patcher.update(graph.root());
    }
    // The page as a new page shows it: views, layout and the whole fragment.
    std::string renderWhole()
    {
        ui::ViewGraph first { page() };
        return ui::renderHtml(first.update(kWindow));
    }
    // The history with one dictation more at its head, as the end of a dictation puts it there, and one fewer at its
    // tail so that its size stays 10,000: the model's own copy of its history, not the page's cost.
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

    int nextEntry = 10000;
};

void BM_InsightsFirstRender(benchmark::State& state)
{
    InsightsBench bench;
    for (auto _ : state)
        benchmark::DoNotOptimize(bench.renderWhole());
}
BENCHMARK(BM_InsightsFirstRender)->Unit(benchmark::kMillisecond);

// One dictation more at the head of the history, as the end of a dictation puts it there.
void BM_InsightsAfterOneNewEntry(benchmark::State& state)
{
    InsightsBench bench;
    for (auto _ : state) {
        state.PauseTiming();
        auto history = bench.historyWithNewEntry();
        state.ResumeTiming();
        benchmark::DoNotOptimize(bench.showHistory(std::move(history)));
    }
}
BENCHMARK(BM_InsightsAfterOneNewEntry)->Unit(benchmark::kMillisecond);

// The page after one new dictation beside its first render, timed in turn.
void BM_InsightsAfterOneNewEntryShareOfFirstRender(benchmark::State& state)
{
    InsightsBench changing, whole;
    std::vector<Transcript> history;
    bench::measureShare(
        state, [&] { history = changing.historyWithNewEntry(); },
        [&] { benchmark::DoNotOptimize(changing.showHistory(std::move(history))); },
        [&] { benchmark::DoNotOptimize(whole.renderWhole()); });
}
BENCHMARK(BM_InsightsAfterOneNewEntryShareOfFirstRender)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
