/*
 * Draws the cover's record card from the model's live dictation state. The recording flag, the
 * dictation status and the blocker are reduced to one `HomeRecordState`, which settles whether the
 * disc can be pressed and how it is announced. A press goes to `pressRecordControl` with the same
 * model. The halo behind the disc depends on that state too, and on a flag set once the card
 * appears.
 */
#include "ui/pages/home/HomeCoverDictateCard.hpp"

#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "dictation/DictationState.hpp"
#include "platform/text/TextFolding.hpp"
#include "platform/ui/Views.hpp"
#include "ui/pages/home/HomePresence.hpp"
#include "ui/pages/home/HomeRecordState.hpp"
#include "ui/pages/home/HomeShortcutKeys.hpp"
#include "ui/pages/home/HomeTrialButton.hpp"
#include "ui/shell/CardSurface.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {

namespace {

// The ready state has wording of the cover's own; every other kind takes the text of the presence
// itself. Uppercasing comes after the lookup, so the catalog keeps its normal case.
ui::View eyebrow(HomePresence const& presence)
{
    auto const text = presence.kind == HomePresence::Kind::ready
        ? localizedText("home.cover.dictate.ready", uiLanguageCode())
        : presence.text();
    return ui::text(text::uppercased(text))
        .font(ui::Font::system(12, ui::FontWeight::semibold))
        .tracking(1.1)
        .foreground(DesignSystem::accentText.resolved());
}

// `active` picks the end values and `breathes` the way to them. When breathing stops, the short
// one-time animation brings the circle back to scale 1 and fades it out in 0.3 s, in place of the
// endless one.
ui::View haloCircle(bool active, bool breathes)
{
    ui::Animation animation;
    if (breathes) {
        animation.curve = "easeInOut";
        animation.durationSeconds = 1.8;
        animation.repeatsForever = true;
    } else {
        animation.curve = "easeOut";
        animation.durationSeconds = 0.3;
    }
    return ui::shape(ui::Shape::circle(), DesignSystem::accent.resolved().opacity(active ? 0.16 : 0))
        .frame(96, 96)
        .scale(active ? 1.22 : 1.0)
        .animation(animation)
        .accessibilityHidden()
        .id("home-halo");
}

} // namespace

ui::View HomeCoverDictateCard::body() const
{
    auto const model = ui::environmentObject<LumoraModel>();
    bool const recording = *model->dictation().isRecording;
    HomeRecordState const state(recording, *model->dictation().dictationStatus, model->dictationBlocker());
    bool const ready = state.kind == HomeRecordState::Kind::ready;
    // On the first drawing `halo` is still false, so the circle starts at scale 1 and invisible,
    // while the endless animation is already attached through `breathing && ready`. Setting `halo`
    // on appearing then moves it to 1.22, about 117 points wide, and that change is what the
    // animation plays.
    bool const active = *halo && breathing && ready;
    auto const accent = DesignSystem::accent.resolved();
    auto const help = recordControlHelp(*model);
    auto const disc = ui::button(ui::symbol(recording ? "stop.fill" : "mic.fill")
                                     .font(ui::Font::system(30, ui::FontWeight::medium))
                                     .foreground(ui::Color::white())
                                     .frame(96, 96)
                                     .background(accent.opacity(state.enabled() ? 1.0 : 0.45), ui::Shape::circle())
                                     .clip(ui::Shape::circle())
                                     .shadow(accent.opacity(0.28), 14, 0, 6),
        [model] { pressRecordControl(*model); })
                          .buttonStyle(ui::ButtonStyle::plain)
                          .disabled(!state.enabled())
                          .help(help)
                          .accessibilityLabel(state.accessibilityLabel())
                          .accessibilityHint(help)
                          .id("home-record-disc");
    auto const hint = ui::text(localizedText("home.cover.hint", uiLanguageCode()))
                          .font(ui::Font::system(12))
                          .foreground(DesignSystem::secondaryText.resolved())
                          .multilineTextAlignment(ui::TextAlignment::center)
                          .fixedSize(false, true);
    ui::Frame full;
    full.maxWidth = ui::kInfinity;
    auto const stack
        = ui::column({ eyebrow(HomePresence(*model)), ui::layered({ haloCircle(active, breathing && ready), disc }),
                         HomeShortcutKeys { pressed, {}, {} }, hint },
            ui::HAlign::center, 18)
              .padding(ui::EdgeInsets { 26, 20, 26, 20 })
              .frame(full);
    return workspaceCard(stack, false).onAppear([halo = halo] { halo.set(true); });
}

} // namespace lumora
