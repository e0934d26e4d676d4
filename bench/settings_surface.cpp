// The settings surface on each of its five tabs: what a keystroke in its search field and one switch change cost the
// page server (render, layout and the patch of what changed) beside the surface's full render, in the same run.

#include <benchmark/benchmark.h>

#include <string>

#include "SettingsBench.hpp"
#include "account/AccountState.hpp"
#include "insertion/InsertionState.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/Views.hpp"
#include "ui/pages/settings/SettingsSurface.hpp"

namespace {

using namespace lumora;

// Live insertion off, so that automatic insertion can be switched; signed in, so that the account tab has its
// actions.
bench::SettingsBench const surface { [] { return ui::View(ProductPages::Settings { "Prêt à synchroniser" }); },
    { 1180, 1400 },
    [](LumoraModel& model) {
        model.insertion().liveInsertionEnabled = false;
        model.account().accountEmail = std::string("ana@orvalin.test");
    } };

// A tab, a query that narrows the groups to some of its own with the letter typed and taken back in turn, and one
// of its switches (the account tab has none: its deletion's disclosure stands for one).
struct Tab {
    char const* name;
    char const* shorter;
    char const* longer;
    char const* control;
};

constexpr Tab tabs[] {
    { "general", "micr", "micro", "settings-auto-insert" },
    { "dictation", "notif", "notifi", "notification-dictationFailure" },
    { "automation", "synchro", "synchron", "auto-tone" },
    { "account", "aid", "aide", "account-delete-disclosure" },
    { "privacy", "confid", "confide", "privacy-metrics-product" },
};

void openTab(ui::Inspector& inspector, Tab const& tab)
{
    inspector.byId(std::string("settings-tab-tile-") + tab.name).press();
}

auto keystroke(Tab const& tab)
{
    return [&tab](ui::Inspector& inspector, long turn) {
        if (turn < 0)
            openTab(inspector, tab);
        auto field = inspector.first([](ui::Node const& n) { return n.kind == ui::NodeKind::textField; });
        field->type(turn % 2 == 0 ? tab.longer : tab.shorter);
    };
}

auto switchChange(Tab const& tab)
{
    return [&tab](ui::Inspector& inspector, long turn) {
        if (turn < 0)
            openTab(inspector, tab);
        else
            inspector.byId(tab.control).press();
    };
}

void BM_SettingsSurfaceFullRender(benchmark::State& state) { surface.measureFullRender(state); }
BENCHMARK(BM_SettingsSurfaceFullRender)->Unit(benchmark::kMicrosecond);

[[maybe_unused]] bool const registered = [] {
    for (auto const& tab : tabs) {
        auto const name = std::string(tab.name);
        benchmark::RegisterBenchmark(("BM_SettingsSurfaceSearchKeystroke/" + name).c_str(),
            [&tab](benchmark::State& state) { surface.measureChange(state, keystroke(tab)); })
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("BM_SettingsSurfaceSwitchChange/" + name).c_str(),
            [&tab](benchmark::State& state) { surface.measureChange(state, switchChange(tab)); })
            ->Unit(benchmark::kMicrosecond);
        // Each change beside the surface's full render, timed in turn.
        benchmark::RegisterBenchmark(("BM_SettingsSurfaceSearchKeystrokeShare/" + name).c_str(),
            [&tab](benchmark::State& state) { surface.measureChangeShare(state, keystroke(tab)); })
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("BM_SettingsSurfaceSwitchChangeShare/" + name).c_str(),
            [&tab](benchmark::State& state) { surface.measureChangeShare(state, switchChange(tab)); })
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
    }
    return true;
}();

} // namespace
