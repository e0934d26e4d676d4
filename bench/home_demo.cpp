// The home page's demo cover on its 0.05 s clock: what one tick costs the page server (render, layout and the patch
// of what changed, averaged over whole loops of the demo) and what one second of demo (20 ticks) costs, beside the
// full render of the home page with the cover (views, layout, the whole fragment) in the same run.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "PageBench.hpp"
#include "app/LumoraModel.hpp"
#include "dictation/EngineState.hpp"
#include "library/LibraryState.hpp"
#include "library/OnboardingState.hpp"
#include "platform/permissions/ScriptedSystemPermissions.hpp"
#include "platform/ui/AppStorage.hpp"
#include "platform/ui/HtmlPatcher.hpp"
#include "platform/ui/HtmlRenderer.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "platform/ui/Views.hpp"
#include "ui/pages/home/HomeWorkspace.hpp"
#include "ui/shell/WorkspaceMeasurementModifier.hpp"

namespace {

using namespace lumora;
using namespace std::chrono_literals;

constexpr ui::Size kWorkspace { 1600, 1100 };

// A model with nothing in the way of dictating and a few dictations this week, and the home page with the cover.
struct HomeDemoBench : bench::PageBench {
    HomeDemoBench()
    {
        auto permissions = std::make_shared<permissions::ScriptedSystemPermissions>();
        permissions->setMicrophoneStatus(permissions::AuthorizationStatus::authorized);
        permissions->setSpeechRecognitionStatus(permissions::AuthorizationStatus::authorized);
        model->onboarding().systemPermissions = permissions;
        model->onboarding().microphoneGranted = true;
        model->onboarding().accessibilityGranted = true;
        model->engines().localParakeetAvailable = true;
        std::vector<Transcript> history;
        for (int i = 0; i < 12; ++i) {
            Transcript entry;
            entry.id = UUID::random();
            entry.date = clock.now() - std::chrono::hours(5 * i + 1);
            entry.text = "go forward ten meters and turn left at the second corner " + std::to_string(i);
            history.push_back(entry);
        }
        model->library().history = history;
        show(root(), kWorkspace);
    }
    ui::View root()
    {
        return ui::View(HomeWorkspace {})
            .environment(env::workspaceMetrics,
                WorkspaceMetrics {
                    kWorkspace.width, kWorkspace.height, workspaceSizeClass(kWorkspace.width, kWorkspace.height) })
            .environment(ui::env::userDefaults, static_cast<UserDefaults*>(&defaults))
            .environmentObject(shared);
    }
    // One tick as the page server meets it: the clock moves, the changed views render and their patch is written.
    ui::HtmlPatcher::Update tick()
    {
        executor.advance(50ms);
        graph.update(kWorkspace);
        return patcher.update(graph.root());
    }
};

// What a new home page with the cover costs.
void BM_HomeCoverFullRender(benchmark::State& state)
{
    HomeDemoBench bench;
    std::size_t bytes = 0;
    for (auto _ : state) {
        bench.graph.setRoot(bench.root());
        auto html = ui::renderHtml(bench.graph.update(kWorkspace));
        bytes = html.size();
        benchmark::DoNotOptimize(html);
    }
    state.counters["bytesSent"] = static_cast<double>(bytes);
}
BENCHMARK(BM_HomeCoverFullRender)->Unit(benchmark::kMicrosecond);

// One tick of the moving demo. Bytes and subtrees are averaged over the ticks, which run through every phase.
void BM_HomeDemoTick(benchmark::State& state)
{
    HomeDemoBench bench;
    double bytes = 0, subtrees = 0;
    for (auto _ : state) {
        auto update = bench.tick();
        bytes += static_cast<double>(update.markup.size());
        subtrees += static_cast<double>(update.targets.size());
        benchmark::DoNotOptimize(update);
    }
    state.counters["bytesSent"] = benchmark::Counter(bytes, benchmark::Counter::kAvgIterations);
    state.counters["subtreesSent"] = benchmark::Counter(subtrees, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_HomeDemoTick)->Unit(benchmark::kMicrosecond);

// A tick beside the home page's full render, timed in turn.
void BM_HomeDemoTickShareOfFullRender(benchmark::State& state)
{
    HomeDemoBench ticking, whole;
    bench::measureShare(
        state, [&] { benchmark::DoNotOptimize(ticking.tick()); },
        [&] {
            whole.graph.setRoot(whole.root());
            benchmark::DoNotOptimize(ui::renderHtml(whole.graph.update(kWorkspace)));
        });
}
BENCHMARK(BM_HomeDemoTickShareOfFullRender)->UseManualTime()->Unit(benchmark::kMicrosecond);

// One second of demo: twenty ticks in a row.
void BM_HomeDemoSecond(benchmark::State& state)
{
    HomeDemoBench bench;
    for (auto _ : state) {
        for (int i = 0; i < 20; ++i) {
            auto update = bench.tick();
            benchmark::DoNotOptimize(update);
        }
    }
}
BENCHMARK(BM_HomeDemoSecond)->Unit(benchmark::kMicrosecond);

} // namespace
