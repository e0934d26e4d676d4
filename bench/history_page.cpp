// The history tab over 10,000 dictations spread over 90 days: what a search keystroke costs (filter, day groups,
// the rows in view, layout and patch), and what flagging one entry and scrolling one screen cost, each patched,
// beside the page's full render (views, layout, the whole fragment) in the same run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "PageBench.hpp"
#include "app/LumoraModel.hpp"
#include "diagnostics/LocalUsageStore.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "library/LocalLibraryStore.hpp"
#include "platform/defaults/InMemoryUserDefaults.hpp"
#include "platform/ui/HtmlPatcher.hpp"
#include "platform/ui/HtmlRenderer.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "platform/ui/Views.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "ui/pages/activity/HistoryPage.hpp"

namespace {

using namespace lumora;
using namespace std::chrono_literals;

constexpr ui::Size kWindow { 1100, 800 };

// A model whose library holds 10,000 entries (or `count`), saved in a temporary folder, and the history tab over it.
struct HistoryBench {
    explicit HistoryBench(int count = 10000)
    {
        std::vector<Transcript> history;
        auto const now = clock.now();
        for (int i = 0; i < count; ++i) {
            Transcript t;
            t.id = UUID::random();
            t.date = now - std::chrono::minutes(i * 13); // 90 days
            t.text = (i % 7 == 0 ? "Compte rendu de la réunion du projet " : "Une note dictée en passant, numéro ")
                + std::to_string(i);
            t.targetApplication = FocusedApplication { i % 3 ? "Notes" : "Mail", std::nullopt };
            history.push_back(std::move(t));
        }
        model->library().history = std::move(history);
        flagged = model->library().history->at(2).id;
        graph.setRoot(page());
        graph.update(kWindow);
        patcher.update(graph.root());
        auto const content = ui::Inspector(graph, kWindow).byId("bench-scroll").node().children.at(0)->frame.height;
        lastScreen = std::min(lastScreen, content - kWindow.height);
    }
    ~HistoryBench() { std::filesystem::remove_all(folder); }

    ui::View page() const
    {
        HistoryPage history;
        history.calendar = { "fr_FR", "Europe/Paris" };
        return ui::scroll(ui::View(history).padding(24)).id("bench-scroll").environmentObject(shared);
    }
    ui::HtmlPatcher::Update patched()
    {
        graph.update(kWindow);
        return patcher.update(graph.root());
    }
    // The page as a new page shows it: views, layout and the whole fragment.
    std::string renderWhole()
    {
        graph.setRoot(page());
        return ui::renderHtml(graph.update(kWindow));
    }
    // The third entry flagged, then unflagged.
    ui::HtmlPatcher::Update toggleFlag()
    {
        model->insertion().toggleHistoryEntryFlag(flagged);
        return patched();
    }
    // A screen down, and back to the top after a thousand screens or at the end of the list.
    ui::HtmlPatcher::Update scrollOneScreen()
    {
        scrollY = scrollY + kWindow.height > lastScreen ? 0 : scrollY + kWindow.height;
        ui::Inspector(graph, kWindow).byId("bench-scroll").scrollTo({ 0, scrollY });
        return patched();
    }

    UUID flagged;
    double scrollY = 0;
    double lastScreen = 800 * 1000; // where the scroll goes back to the top
    std::filesystem::path folder
        = std::filesystem::temp_directory_path() / ("lumora-bench-" + UUID::random().uuidString());
    ManualClock clock { Date {} + std::chrono::seconds(1'800'000'000) };
    MainExecutor executor { clock };
    InMemoryUserDefaults defaults;
    std::unique_ptr<LumoraModel> model
        = std::make_unique<LumoraModel>(LumoraModel::Services { defaults, executor, [] { return false; } },
            std::make_shared<LocalLibraryStore>(LocalLibraryStore::inDirectory(folder)), nullptr,
            LocalUsageStore(defaults), nullptr);
    std::shared_ptr<LumoraModel> shared { model.get(), [](LumoraModel*) {} };
    ui::ViewGraph graph { ui::emptyView() };
    ui::HtmlPatcher patcher;
};

void BM_HistoryFullRender(benchmark::State& state)
{
    HistoryBench bench;
    bench::measureFullRender(state, [&] { return bench.renderWhole(); });
}
BENCHMARK(BM_HistoryFullRender)->Unit(benchmark::kMillisecond);

// One key typed into the search: the query grows by a letter, or goes back to empty.
void BM_HistorySearchKeystroke(benchmark::State& state)
{
    HistoryBench bench;
    std::string const word = "réunion";
    std::size_t typed = 0;
    for (auto _ : state) {
        typed = typed == word.size() ? 0 : typed + (word[typed] & 0x80 ? 2 : 1);
        bench.model->librarySearch = word.substr(0, typed);
        benchmark::DoNotOptimize(bench.patched());
    }
}
BENCHMARK(BM_HistorySearchKeystroke)->Unit(benchmark::kMillisecond);

// What a change sends the page, a whole fragment counted as 1e9 bytes.
double sentBytes(ui::HtmlPatcher::Update const& update)
{
    return update.full ? 1e9 : static_cast<double>(update.markup.size());
}

// A change made on each iteration; "bytesSent" is the mean of what it sends.
template <typename Change>
void measureSent(benchmark::State& state, Change&& change)
{
    double bytes = 0;
    for (auto _ : state) {
        auto update = change();
        bytes += sentBytes(update);
        benchmark::DoNotOptimize(update);
    }
    state.counters["bytesSent"] = benchmark::Counter(bytes, benchmark::Counter::kAvgIterations);
}

void BM_HistoryFlagOneEntry(benchmark::State& state)
{
    HistoryBench bench;
    measureSent(state, [&] { return bench.toggleFlag(); });
}
BENCHMARK(BM_HistoryFlagOneEntry)->Unit(benchmark::kMillisecond);

void BM_HistoryScrollOneScreen(benchmark::State& state)
{
    HistoryBench bench;
    measureSent(state, [&] { return bench.scrollOneScreen(); });
}
BENCHMARK(BM_HistoryScrollOneScreen)->Unit(benchmark::kMillisecond);

// Each change beside the page's full render, timed in turn.
void BM_HistoryFlagShareOfFullRender(benchmark::State& state)
{
    HistoryBench changing, whole;
    bench::measureShare(
        state, [&] { benchmark::DoNotOptimize(changing.toggleFlag()); },
        [&] { benchmark::DoNotOptimize(whole.renderWhole()); });
}
BENCHMARK(BM_HistoryFlagShareOfFullRender)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_HistoryScrollShareOfFullRender(benchmark::State& state)
{
    HistoryBench changing, whole;
    bench::measureShare(
        state, [&] { benchmark::DoNotOptimize(changing.scrollOneScreen()); },
        [&] { benchmark::DoNotOptimize(whole.renderWhole()); });
}
BENCHMARK(BM_HistoryScrollShareOfFullRender)->UseManualTime()->Unit(benchmark::kMillisecond);

// A scroll report answered (the rows of the new place built, laid out and patched) over 20,000 entries beside the same
// over 2,000, timed in turn within each iteration: the iteration's time is the larger's, "ratio" the larger's time
// over the smaller's, each summed over the run.
void BM_HistoryScrollReportBySize(benchmark::State& state)
{
    HistoryBench smaller(2000), larger(20000);
    double smallerSeconds = 0, largerSeconds = 0;
    for (auto _ : state) {
        auto const start = bench::threadCpuSeconds();
        benchmark::DoNotOptimize(smaller.scrollOneScreen());
        auto const between = bench::threadCpuSeconds();
        benchmark::DoNotOptimize(larger.scrollOneScreen());
        auto const end = bench::threadCpuSeconds();
        smallerSeconds += between - start;
        largerSeconds += end - between;
        state.SetIterationTime(end - between);
    }
    state.counters["smallerUs"] = benchmark::Counter(smallerSeconds * 1e6, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = smallerSeconds > 0 ? largerSeconds / smallerSeconds : 0;
}
BENCHMARK(BM_HistoryScrollReportBySize)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
