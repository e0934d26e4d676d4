// The settings surface: what a keystroke in its search field and one switch change cost the page server (render,
// layout and the patch of what changed) beside the surface's full render, in the same run.

#include <benchmark/benchmark.h>

#include "SettingsBench.hpp"
#include "insertion/InsertionState.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/Views.hpp"
#include "ui/pages/settings/SettingsSurface.hpp"

namespace {

using namespace lumora;

// Live insertion off, so that automatic insertion can be switched.
bench::SettingsBench const surface { [] { return ui::View(ProductPages::Settings { "Prêt à synchroniser" }); },
    { 1180, 1400 }, [](LumoraModel& model) { model.insertion().liveInsertionEnabled = false; } };

void BM_SettingsSurfaceFullRender(benchmark::State& state) { surface.measureFullRender(state); }
BENCHMARK(BM_SettingsSurfaceFullRender)->Unit(benchmark::kMicrosecond);

// One letter typed, then taken back, into a query already narrowing the groups: "micr" and "micro" in turn.
void BM_SettingsSurfaceSearchKeystroke(benchmark::State& state)
{
    surface.measureChange(state, [](ui::Inspector& inspector, long turn) {
        auto field = inspector.first([](ui::Node const& n) { return n.kind == ui::NodeKind::textField; });
        field->type(turn % 2 == 0 ? "micro" : "micr");
    });
}
BENCHMARK(BM_SettingsSurfaceSearchKeystroke)->Unit(benchmark::kMicrosecond);

// The general tab's automatic insertion switch pressed.
void BM_SettingsSurfaceSwitchChange(benchmark::State& state)
{
    surface.measureChange(state, [](ui::Inspector& inspector, long turn) {
        if (turn >= 0)
            inspector.byId("settings-auto-insert").press();
    });
}
BENCHMARK(BM_SettingsSurfaceSwitchChange)->Unit(benchmark::kMicrosecond);

} // namespace
