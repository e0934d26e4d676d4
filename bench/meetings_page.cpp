// The meetings page over 1,000 meetings of 200 segments each, the newest holding 5,000, with a recording under way:
// the main thread's time for a search keystroke, a row selection (the detail of another meeting) and the banner
// turning to finalising, each with its layout and patch, and what each sends the page. Beside them, the same
// keystroke over 2,000 meetings in the same iteration: the time and the bytes should follow what changed (the rows
// shown or hidden), not the size of the library.

#include <benchmark/benchmark.h>

#include "BenchFolder.hpp"
#include "MeetingLibraryBench.hpp"
#include "PageBench.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "meetings/MeetingRecorder.hpp"
#include "platform/ui/HtmlPatcher.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "platform/ui/Views.hpp"
#include "runtime/Spawn.hpp"
#include "runtime/SyncWait.hpp"
#include "support/MeetingRecorderRig.hpp"
#include "ui/pages/meetings/MeetingsPage.hpp"

namespace {

using namespace lumora;

constexpr ui::Size kWindow { 1100, 800 };

struct MeetingsBench {
    explicit MeetingsBench(int copies = 1)
    {
        for (int copy = 0; copy < copies; ++copy) {
            auto more = bench::largeMeetingLibrary(rig.clock.now() - std::chrono::hours(1001 + 1001 * copy));
            meetings.insert(meetings.end(), more.begin(), more.end());
        }
        // Newest first, as the model lists them; the newest with a long transcript.
        std::sort(meetings.begin(), meetings.end(),
            [](Meeting const& a, Meeting const& b) { return a.startedAt > b.startedAt; });
        auto& newest = meetings.front();
        auto const first = newest.segments.front();
        newest.segments.clear();
        for (int s = 0; s < 5000; ++s) {
            auto segment = first;
            segment.id = UUID::random();
            segment.startSeconds = s * 4.0;
            segment.endSeconds = s * 4.0 + 3.5;
            segment.text = "Intervention numéro " + std::to_string(s) + " sur le budget du trimestre.";
            newest.segments.push_back(std::move(segment));
        }
        shared = std::make_shared<std::vector<Meeting> const>(meetings);
        syncWait(rig.executor, rig.recorder().start(test::meetingPlan(MeetingSource::microphone), test::informed()));
        graph.setRoot(page());
        patched();
    }
    ~MeetingsBench()
    {
        rig.dropRecorder();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    ui::View page()
    {
        MeetingsPage made;
        made.meetings = shared;
        // As the library gives it: made at the first search, kept until the library changes.
        made.searchIndex = [this] {
            if (!index)
                index = std::make_shared<MeetingSearchIndex const>(*shared);
            return index;
        };
        made.recorder = rig.shared();
        made.run = [this](Task<void> task) { tasks.push_back(spawn(rig.executor, std::move(task))); };
        return made;
    }
    ui::HtmlPatcher::Update patched()
    {
        graph.update(kWindow);
        return patcher.update(graph.root());
    }
    // The next key of "numéro 42", or back to an empty search after the last.
    ui::HtmlPatcher::Update keystroke()
    {
        typed = typed == word.size() ? 0 : typed + (word[typed] & 0x80 ? 2 : 1);
        ui::Inspector(graph, kWindow).byLabel("Rechercher dans les réunions").type(word.substr(0, typed));
        return patched();
    }
    // The second row chosen, then the first: the detail of a 200-segment meeting, then of the 5,000-segment one.
    ui::HtmlPatcher::Update selection()
    {
        chosen = chosen == 1 ? 0 : 1;
        ui::Inspector(graph, kWindow).byId("meeting-" + meetings[chosen].id.uuidString()).press();
        return patched();
    }
    // The recorder's flag as its stop sets it while the transcript is made, and back.
    ui::HtmlPatcher::Update finalizing()
    {
        rig.recorder().isFinalizing = !*rig.recorder().isFinalizing;
        return patched();
    }

    std::filesystem::path folder = bench::makeBenchFolder();
    test::RecorderRig rig { folder, 0.1 };
    std::vector<Meeting> meetings;
    std::shared_ptr<std::vector<Meeting> const> shared;
    std::shared_ptr<MeetingSearchIndex const> index;
    std::vector<TaskHandle> tasks;
    std::string const word = "numéro 42";
    std::size_t typed = 0;
    std::size_t chosen = 0;
    ui::ViewGraph graph { ui::emptyView() };
    ui::HtmlPatcher patcher;
};

double sentBytes(ui::HtmlPatcher::Update const& update)
{
    return update.full ? 1e9 : static_cast<double>(update.markup.size());
}

// The main thread's time of each change (its view updates, layout and patch), and the mean of what it sends; a
// whole fragment counts as 1e9 bytes.
template <typename Change>
void measureChange(benchmark::State& state, Change&& change)
{
    double bytes = 0;
    for (auto _ : state) {
        auto const start = bench::threadCpuSeconds();
        auto update = change();
        state.SetIterationTime(bench::threadCpuSeconds() - start);
        bytes += sentBytes(update);
        benchmark::DoNotOptimize(update);
    }
    state.counters["bytesSent"] = benchmark::Counter(bytes, benchmark::Counter::kAvgIterations);
}

MeetingsBench& thousand()
{
    static MeetingsBench shared;
    return shared;
}

void BM_MeetingsSearchKeystroke(benchmark::State& state)
{
    auto& bench = thousand();
    measureChange(state, [&] { return bench.keystroke(); });
}
BENCHMARK(BM_MeetingsSearchKeystroke)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_MeetingsRowSelection(benchmark::State& state)
{
    auto& bench = thousand();
    ui::Inspector(bench.graph, kWindow).byLabel("Rechercher dans les réunions").type("");
    bench.typed = 0;
    bench.patched();
    measureChange(state, [&] { return bench.selection(); });
}
BENCHMARK(BM_MeetingsRowSelection)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_MeetingsBannerTurnsToFinalizing(benchmark::State& state)
{
    auto& bench = thousand();
    measureChange(state, [&] { return bench.finalizing(); });
}
BENCHMARK(BM_MeetingsBannerTurnsToFinalizing)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same keystroke over 1,000 and 2,000 meetings, timed in turn within each iteration: the iteration's time is the
// larger's; "ratio" is its time over the smaller's and "bytesRatio" what it sends over what the smaller sends.
void BM_MeetingsSearchKeystrokeBySize(benchmark::State& state)
{
    auto& smaller = thousand();
    static MeetingsBench larger(2);
    double smallerSeconds = 0, largerSeconds = 0, smallerBytes = 0, largerBytes = 0;
    for (auto _ : state) {
        auto const start = bench::threadCpuSeconds();
        smallerBytes += sentBytes(smaller.keystroke());
        auto const between = bench::threadCpuSeconds();
        largerBytes += sentBytes(larger.keystroke());
        auto const end = bench::threadCpuSeconds();
        smallerSeconds += between - start;
        largerSeconds += end - between;
        state.SetIterationTime(end - between);
    }
    state.counters["smallerUs"] = benchmark::Counter(smallerSeconds * 1e6, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = smallerSeconds > 0 ? largerSeconds / smallerSeconds : 0;
    state.counters["bytesRatio"] = smallerBytes > 0 ? largerBytes / smallerBytes : 0;
}
BENCHMARK(BM_MeetingsSearchKeystrokeBySize)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
