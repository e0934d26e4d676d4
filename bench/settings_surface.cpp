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
void typeOrTakeBack(ui::Inspector& inspector, long turn)
{
    auto field = inspector.first([](ui::Node const& n) { return n.kind == ui::NodeKind::textField; });
    field->type(turn % 2 == 0 ? "micro" : "micr");
}

// The general tab's automatic insertion switch pressed.
void pressAutoInsert(ui::Inspector& inspector, long turn)
{
    if (turn >= 0)
        inspector.byId("settings-auto-insert").press();
}

void BM_SettingsSurfaceSearchKeystroke(benchmark::State& state) { surface.measureChange(state, typeOrTakeBack); }
BENCHMARK(BM_SettingsSurfaceSearchKeystroke)->Unit(benchmark::kMicrosecond);

void BM_SettingsSurfaceSwitchChange(benchmark::State& state) { surface.measureChange(state, pressAutoInsert); }
BENCHMARK(BM_SettingsSurfaceSwitchChange)->Unit(benchmark::kMicrosecond);

// Each change beside the surface's full render, timed in turn.
void BM_SettingsSurfaceSearchKeystrokeShare(benchmark::State& state)
{
    surface.measureChangeShare(state, typeOrTakeBack);
}
BENCHMARK(BM_SettingsSurfaceSearchKeystrokeShare)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_SettingsSurfaceSwitchChangeShare(benchmark::State& state)
{
    surface.measureChangeShare(state, pressAutoInsert);
}
BENCHMARK(BM_SettingsSurfaceSwitchChangeShare)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
