// The diagnostics page with 200 tested applications: the main-thread work of a health answer (the page's own refresh
// writing its outcome), a permission grant and each step of an insertion test (render and patch of what changed),
// beside the page's full render in the same run; and the full render with 1,000 and 2,000 results.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "PageBench.hpp"
#include "app/LumoraModel.hpp"
#include "insertion/InsertionState.hpp"
#include "library/OnboardingState.hpp"
#include "platform/permissions/ScriptedSystemPermissions.hpp"
#include "platform/ui/HtmlRenderer.hpp"
#include "platform/ui/Inspector.hpp"
#include "ui/pages/diagnostics/DiagnosticsPage.hpp"

namespace {

using namespace lumora;
using namespace std::chrono_literals;

constexpr ui::Size kPage { 1180, 900 };

std::vector<InsertionDiagnostic> results(int count)
{
    std::vector<InsertionDiagnostic> made;
    for (int index = 0; index < count; ++index) {
        made.push_back({ UUID::random(),
            { "Application " + std::to_string(index), "com.example.application" + std::to_string(index) },
            Date {} + std::chrono::hours(24 * 20000) - std::chrono::minutes(index),
            index % 3 == 0 ? InsertionDiagnosticResult::notInserted : InsertionDiagnosticResult::confirmedInserted });
    }
    return made;
}

struct DiagnosticsBench : bench::PageBench {
    explicit DiagnosticsBench(int count)
    {
        model->onboarding().systemPermissions = system;
        model->insertion().insertionDiagnostics = results(count);
        showFresh();
    }
    // The page rendered and sent whole, its first refresh done.
    void showFresh()
    {
        DiagnosticsPage page;
        page.calendar = { "fr_FR", "UTC" };
        show(ui::View(page).environmentObject(shared), kPage);
        executor.runUntilIdle();
        send();
    }
    // What the page server does after a change: render, then patch what changed.
    std::size_t send()
    {
        graph.update(kPage);
        auto update = patcher.update(graph.root());
        return update.markup.size();
    }
    std::string fullRender()
    {
        DiagnosticsPage page;
        page.calendar = { "fr_FR", "UTC" };
        ui::ViewGraph whole(ui::View(page).environmentObject(shared));
        return ui::renderHtml(whole.update(kPage));
    }

    std::shared_ptr<permissions::ScriptedSystemPermissions> system
        = std::make_shared<permissions::ScriptedSystemPermissions>();
};

// A refresh and its health answer: the button pressed, the permissions read again, the check's outcome written (here
// the failure of a session without network services, the same each time, so nothing is sent again) and the page
// rendered.
void BM_DiagnosticsHealthAnswer(benchmark::State& state)
{
    DiagnosticsBench bench(200);
    ui::Inspector inspector(bench.graph, kPage);
    double bytes = 0;
    bench::measureShare(
        state,
        [&] {
            inspector.byId("diagnostics-refresh").press();
            bytes += static_cast<double>(bench.send());
            bench.executor.runUntilIdle();
            bytes += static_cast<double>(bench.send());
        },
        [&] { benchmark::DoNotOptimize(bench.fullRender()); });
    state.counters["bytesSent"] = benchmark::Counter(bytes, benchmark::Counter::kAvgIterations);
}
// A few hundred changes: each iteration also renders the whole page once.
BENCHMARK(BM_DiagnosticsHealthAnswer)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);

// The microphone granted and taken back in turn: its row, the readiness card and the permission actions change.
void BM_DiagnosticsPermissionGrant(benchmark::State& state)
{
    DiagnosticsBench bench(200);
    bool granted = false;
    double bytes = 0;
    bench::measureShare(
        state,
        [&] {
            granted = !granted;
            bench.model->onboarding().microphoneGranted = granted;
            bytes += static_cast<double>(bench.send());
        },
        [&] { benchmark::DoNotOptimize(bench.fullRender()); });
    state.counters["bytesSent"] = benchmark::Counter(bytes, benchmark::Counter::kAvgIterations);
}
// A few hundred changes: each iteration also renders the whole page once.
BENCHMARK(BM_DiagnosticsPermissionGrant)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);

// One insertion test, step by step: start, confirm, the countdown's end (no desktop: the phrase cannot be typed and the
// question is asked) and the answer, each rendered and patched.
void BM_DiagnosticsInsertionTestStep(benchmark::State& state)
{
    DiagnosticsBench bench(200);
    ui::Inspector inspector(bench.graph, kPage);
    int step = 0;
    double bytes = 0;
    bench::measureShare(
        state,
        [&] {
            switch (step++ % 4) {
            case 0:
                inspector.byId("insertion-start").press();
                break;
            case 1:
                inspector.byId("insertion-confirm").press();
                break;
            case 2:
                bench.executor.advance(3s);
                break;
            default:
                inspector.byId("insertion-answer-unknown").press();
                break;
            }
            bytes += static_cast<double>(bench.send());
            bench.executor.runUntilIdle();
        },
        [&] { benchmark::DoNotOptimize(bench.fullRender()); });
    state.counters["bytesSent"] = benchmark::Counter(bytes, benchmark::Counter::kAvgIterations);
}
// A few hundred changes: each iteration also renders the whole page once.
BENCHMARK(BM_DiagnosticsInsertionTestStep)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);

// The whole page with 1,000 and 2,000 stored results, for the ratio of the two.
void BM_DiagnosticsFullRender(benchmark::State& state)
{
    DiagnosticsBench bench(static_cast<int>(state.range(0)));
    bench::measureFullRender(state, [&] { return bench.fullRender(); });
}
BENCHMARK(BM_DiagnosticsFullRender)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace
