// The sign-in screen: what a keystroke in the e-mail field costs the page server (render, layout and the patch of
// what changed) beside the screen's full render (views, layout, the whole fragment) in the same run; and what a pass
// of the first-run flow's permission poll costs when nothing changed: nothing rendered.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "PageBench.hpp"
#include "account/AccountState.hpp"
#include "app/LumoraModel.hpp"
#include "library/OnboardingState.hpp"
#include "platform/permissions/ScriptedSystemPermissions.hpp"
#include "platform/ui/HtmlPatcher.hpp"
#include "platform/ui/HtmlRenderer.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "platform/ui/Views.hpp"
#include "ui/pages/onboarding/MandatoryAccountView.hpp"
#include "ui/pages/onboarding/OnboardingView.hpp"

namespace {

using namespace lumora;

constexpr ui::Size kWindow { 1240, 800 };

// A model with scripted permissions and no session to restore, driven by hand on a manual clock, and a view over it.
struct SignInBench : bench::PageBench {
    explicit SignInBench(ui::View view)
    {
        model->onboarding().systemPermissions = std::make_shared<permissions::ScriptedSystemPermissions>();
        model->account().isRestoringSession = false;
        graph.setRoot(view.environment(ui::env::reduceMotion, true).environmentObject(shared));
        graph.update(kWindow);
        graph.update(kWindow); // after the entrance
        patcher.update(graph.root());
    }
};

// What a new page of the full-screen sign-in costs.
void BM_SignInFullRender(benchmark::State& state)
{
    SignInBench bench(ui::View(MandatoryAccountView(false)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        bench.graph.setRoot(ui::View(MandatoryAccountView(false))
                                .environment(ui::env::reduceMotion, true)
                                .environmentObject(bench.shared));
        bench.graph.update(kWindow);
        auto html = ui::renderHtml(bench.graph.update(kWindow));
        bytes = html.size();
        benchmark::DoNotOptimize(html);
    }
    state.counters["bytesSent"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SignInFullRender)->Unit(benchmark::kMicrosecond);

// One character typed in the e-mail field: the bound address changes, the screen renders again and its patch is
// written. The address grows by one letter and starts again every 40, so the domain check sees both outcomes.
void BM_SignInEmailKeystroke(benchmark::State& state)
{
    SignInBench bench(ui::View(MandatoryAccountView(false)));
    std::string const address = "ana.lefebvre@orvalin.test";
    double bytes = 0, subtrees = 0;
    std::size_t at = 0;
    for (auto _ : state) {
        at = at % address.size() + 1;
        bench.model->account().signInEmail = address.substr(0, at);
        bench.graph.update(kWindow);
        auto update = bench.patcher.update(bench.graph.root());
        bytes += static_cast<double>(update.markup.size());
        subtrees += static_cast<double>(update.targets.size());
        benchmark::DoNotOptimize(update);
    }
    state.counters["bytesSent"] = benchmark::Counter(bytes, benchmark::Counter::kAvgIterations);
    state.counters["subtreesSent"] = benchmark::Counter(subtrees, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SignInEmailKeystroke)->Unit(benchmark::kMicrosecond);

// One pass of the first-run flow's poll while the permissions stay missing: nothing changes, so nothing renders.
void BM_OnboardingIdlePollPass(benchmark::State& state)
{
    SignInBench bench(ui::View(OnboardingView {}));
    bench.executor.runUntilIdle(); // the poll's task starts
    auto const renders = bench.graph.renderCount();
    for (auto _ : state) {
        bench.executor.advance(std::chrono::milliseconds(800));
        if (bench.graph.needsRender())
            bench.graph.update(kWindow);
    }
    state.counters["renders"] = static_cast<double>(bench.graph.renderCount() - renders);
}
BENCHMARK(BM_OnboardingIdlePollPass)->Unit(benchmark::kMicrosecond);

} // namespace
