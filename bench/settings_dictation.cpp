// The settings' dictation tab: what one switch change costs the page server (render, layout and the patch of what
// changed) beside the tab's full render, and what a tile press in the open overlay gallery costs beside the gallery
// sheet's full render, in the same run.

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SettingsBench.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/Views.hpp"
#include "ui/pages/settings/DictationOverlayGallerySheet.hpp"
#include "ui/pages/settings/SettingsDictationTab.hpp"
#include "ui/pages/settings/SettingsLayoutPlan.hpp"

namespace {

using namespace lumora;

bench::SettingsBench const tab {
    [] {
        return ui::View(SettingsDictationTab {}).environment(settingsLayoutPlan, SettingsLayoutPlan { 2, 520, 28, 20 });
    },
    { 1180, 2400 }
};
bench::SettingsBench const gallery { [] { return ui::View(DictationOverlayGallerySheet { [] {} }); }, { 720, 900 } };

// The controls `ids` pressed in turn, as the page's clicks reach the page server: by the identities the page was
// given when it was drawn.
std::function<void(ui::Inspector&, long)> pressingInTurn(std::vector<std::string> ids)
{
    auto identities = std::make_shared<std::vector<std::string>>();
    return [ids = std::move(ids), identities](ui::Inspector& inspector, long turn) {
        if (turn < 0) {
            identities->clear();
            for (auto const& id : ids)
                identities->push_back(inspector.byId(id).identity());
            return;
        }
        ui::NodeRef(inspector, (*identities)[static_cast<std::size_t>(turn) % identities->size()]).press();
    };
}
std::function<void(ui::Inspector&, long)> const kPunctuationSwitch = pressingInTurn({ "auto-punctuation" });
// Two tiles, so that every press moves the mark.
std::function<void(ui::Inspector&, long)> const kTwoTiles
    = pressingInTurn({ "overlay-tile-halo", "overlay-tile-vague" });

void BM_DictationTabFullRender(benchmark::State& state) { tab.measureFullRender(state); }
BENCHMARK(BM_DictationTabFullRender)->Unit(benchmark::kMicrosecond);

void BM_DictationTabSwitchChange(benchmark::State& state) { tab.measureChange(state, kPunctuationSwitch); }
BENCHMARK(BM_DictationTabSwitchChange)->Unit(benchmark::kMicrosecond);

void BM_GalleryFullRender(benchmark::State& state) { gallery.measureFullRender(state); }
BENCHMARK(BM_GalleryFullRender)->Unit(benchmark::kMicrosecond);

void BM_GalleryTilePress(benchmark::State& state) { gallery.measureChange(state, kTwoTiles); }
BENCHMARK(BM_GalleryTilePress)->Unit(benchmark::kMicrosecond);

// Each change beside its page's full render, timed in turn.
void BM_DictationTabSwitchChangeShare(benchmark::State& state) { tab.measureChangeShare(state, kPunctuationSwitch); }
BENCHMARK(BM_DictationTabSwitchChangeShare)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_GalleryTilePressShare(benchmark::State& state) { gallery.measureChangeShare(state, kTwoTiles); }
BENCHMARK(BM_GalleryTilePressShare)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
