#include "ui/pages/home/HomeDemoCover.hpp"

#include <chrono>

#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "dictation/DictationState.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "platform/text/LocalCalendar.hpp"
#include "platform/ui/Ticker.hpp"
#include "platform/ui/Views.hpp"
#include "runtime/MainExecutor.hpp"
#include "ui/pages/home/HomeCoverDictateCard.hpp"
#include "ui/pages/home/HomeCoverIllustration.hpp"
#include "ui/pages/home/HomeCoverPanel.hpp"
#include "ui/pages/home/HomeWorkspace.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {

namespace {

constexpr std::chrono::milliseconds kDemoTick { 50 };

// The panel reads the model itself, so a tick of the demo finds it equal and keeps its nodes.
struct HomeCoverPanelSlot {
    double minHeight = 150;

    ui::View body() const
    {
        auto const model = ui::environmentObject<LumoraModel>();
        auto const& history = *model->library().history;
        std::vector<Transcript> latest(
            history.begin(), history.begin() + std::min<std::ptrdiff_t>(2, std::ssize(history)));
        HomeWeeklyUsage const usage(history, model->mainExecutor().clock().now(), text::LocalCalendar::current());
        auto const copy = [model](Transcript const& transcript) { model->insertion().copyHistoryEntry(transcript.id); };
        return HomeCoverPanel { minHeight, HomeCoverRecent { std::move(latest), copy },
            HomeCoverWeeklyUsage { usage } };
    }
    friend bool operator==(HomeCoverPanelSlot const&, HomeCoverPanelSlot const&) = default;
};

} // namespace

bool HomeDemoCover::animatesDemo(bool showsCover, bool reduceMotion, ui::ControlActiveState activeState, bool recording)
{
    return showsCover && !reduceMotion && activeState != ui::ControlActiveState::inactive && !recording;
}

void HomeDemoCover::select(ui::State<HomeCoverDemo> const& demo, ui::State<HomeCoverSurface> const& surface,
    HomeCoverSurface picked, bool animates)
{
    if (*surface == picked)
        return;
    surface.set(picked);
    demo.set(animates ? HomeCoverDemo::initial() : HomeCoverDemo::settled(homeCoverDemoLength()));
}

ui::View HomeDemoCover::body() const
{
    auto const model = ui::environmentObject<LumoraModel>();
    // This view stands only in the cover branch, so the cover is shown whenever it is evaluated.
    bool const animates = animatesDemo(true, ui::environment(ui::env::reduceMotion),
        ui::environment(ui::env::controlActiveState), *model->dictation().isRecording);
    auto const current = *demo;

    **selectHandler = [demo = demo, surface = surface, animates](
                          HomeCoverSurface picked) { select(demo, surface, picked, animates); };
    auto const forwarder = [handler = *selectHandler](HomeCoverSurface picked) {
        if (*handler)
            (*handler)(picked);
    };

    auto const caption = ui::text(localizedText("home.cover.caption", uiLanguageCode()))
                             .font(ui::Font::system(12))
                             .foreground(DesignSystem::secondaryText.resolved());
    auto const window = ui::column(
        { HomeCoverIllustration { current, *surface, forwarder, HomeWorkspaceContent::illustrationBodyHeight(spare) },
            caption },
        ui::HAlign::center, 10);
    auto const stage
        = ui::row({ ui::View(HomeCoverDictateCard { current.cardPressed(), animates }).frame(236, std::nullopt),
                      ui::View(HomeCoverWaveform { current.waveformActive(), HomeCoverWaveform::demoAmplitudes() })
                          .padding(ui::EdgeInsets { 166, 4, 0, 4 }),
                      window },
            ui::VAlign::top, 0);
    auto const content
        = ui::column({ HomeCoverTitle {}, stage, HomeCoverPanelSlot { HomeWorkspaceContent::panelMinHeight(spare) } },
            ui::HAlign::center, 20)
              // Its natural height, whatever room the card is offered: the spacers that end its rows would otherwise
              // share that room out.
              .fixedSize(false, true)
              .onChange<bool>(animates,
                  [demo = demo](bool const& before, bool const& now) {
                      if (before && !now)
                          demo.set(HomeCoverDemo::settled(homeCoverDemoLength()));
                  })
              .onAppear([demo = demo, animates] {
                  if (!animates)
                      demo.set(HomeCoverDemo::settled(homeCoverDemoLength()));
              });
    // A tick while the demo must stand still changes nothing, so it renders nothing.
    return ui::Ticker { content, &model->mainExecutor(), kDemoTick, [demo = demo, animates] {
                           if (!animates)
                               return;
                           demo.set(demo->advanced(homeCoverDemoLength()));
                       } };
}

} // namespace lumora
