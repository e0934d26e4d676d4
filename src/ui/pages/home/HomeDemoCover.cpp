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

// The card, the waveform and the mock window with its caption: the demo and the surface live here, so that a
// change of the picture renders the stage alone, and within it only the views whose drawing changed.
struct HomeCoverStage {
    double spare = 0;
    bool animates = false;

    ui::State<std::shared_ptr<HomeCoverDemo>> clock = std::make_shared<HomeCoverDemo>(HomeCoverDemo::initial());
    ui::State<HomeCoverDemo> drawn = HomeCoverDemo::initial();
    ui::State<HomeCoverSurface> surface = HomeCoverSurface::mail;
    // The tabs' handler of the last render, so that kept tabs always act on the newest values.
    ui::State<std::shared_ptr<std::function<void(HomeCoverSurface)>>> selectHandler
        = std::make_shared<std::function<void(HomeCoverSurface)>>();

    ui::View body() const;
    friend bool operator==(HomeCoverStage const& a, HomeCoverStage const& b)
    {
        return a.spare == b.spare && a.animates == b.animates;
    }
};

struct HomeCoverCaption {
    ui::View body() const
    {
        return ui::text(localizedText("home.cover.caption", uiLanguageCode()))
            .font(ui::Font::system(12))
            .foreground(DesignSystem::secondaryText.resolved());
    }
    friend bool operator==(HomeCoverCaption const&, HomeCoverCaption const&) = default;
};

ui::View HomeCoverStage::body() const
{
    auto const model = ui::environmentObject<LumoraModel>();
    auto const current = *drawn;

    **selectHandler = [clock = clock, drawn = drawn, surface = surface, animates = animates](HomeCoverSurface picked) {
        HomeDemoCover::select({ clock, drawn }, surface, picked, animates);
    };
    auto const forwarder = [handler = *selectHandler](HomeCoverSurface picked) {
        if (*handler)
            (*handler)(picked);
    };

    auto const window = ui::column(
        { HomeCoverIllustration { current, *surface, forwarder, HomeWorkspaceContent::illustrationBodyHeight(spare) },
            HomeCoverCaption {} },
        ui::HAlign::center, 10);
    auto const stage
        = ui::row({ ui::View(HomeCoverDictateCard { current.cardPressed(), animates }).frame(236, std::nullopt),
                      ui::View(HomeCoverWaveform { current.waveformActive(), HomeCoverWaveform::demoAmplitudes() })
                          .padding(ui::EdgeInsets { 166, 4, 0, 4 }),
                      window },
            ui::VAlign::top, 0)
              .onChange<bool>(animates,
                  [clock = clock, drawn = drawn](bool const& before, bool const& now) {
                      if (before && !now)
                          HomeDemoCover::Demo { clock, drawn }.set(HomeCoverDemo::settled(homeCoverDemoLength()));
                  })
              .onAppear([clock = clock, drawn = drawn, animates = animates] {
                  if (!animates)
                      HomeDemoCover::Demo { clock, drawn }.set(HomeCoverDemo::settled(homeCoverDemoLength()));
              });
    // A tick while the demo must stand still changes nothing, so it renders nothing.
    return ui::Ticker { stage, &model->mainExecutor(), kDemoTick, [clock = clock, drawn = drawn, animates = animates] {
                           if (!animates)
                               return;
                           HomeDemoCover::Demo { clock, drawn }.advance();
                       } };
}

} // namespace

bool HomeDemoCover::animatesDemo(bool showsCover, bool reduceMotion, ui::ControlActiveState activeState, bool recording)
{
    return showsCover && !reduceMotion && activeState != ui::ControlActiveState::inactive && !recording;
}

void HomeDemoCover::Demo::set(HomeCoverDemo value) const
{
    **clock = value;
    drawn.set(value);
}

void HomeDemoCover::Demo::advance() const
{
    auto& now = **clock;
    now = now.advanced(homeCoverDemoLength());
    if (!now.drawsSame(*drawn))
        drawn.set(now);
}

void HomeDemoCover::select(
    Demo const& demo, ui::State<HomeCoverSurface> const& surface, HomeCoverSurface picked, bool animates)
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
    return ui::column({ HomeCoverTitle {}, HomeCoverStage { spare, animates },
                          HomeCoverPanelSlot { HomeWorkspaceContent::panelMinHeight(spare) } },
        ui::HAlign::center, 20)
        // Its natural height, whatever room the card is offered: the spacers that end its rows would otherwise
        // share that room out.
        .fixedSize(false, true);
}

} // namespace lumora
