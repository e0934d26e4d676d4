/*
 * Turns the dictation state into the overlay's view. On each redraw body() gathers the status,
 * colours and Reduce Motion setting into Pieces, picks the status or the listening layout, then
 * adds the hover buttons, the pointer handling and the accessibility texts around it. A set
 * previewLevel replaces the live level and status and turns hovering off, so a preview stays still
 * whatever the state does.
 */
#include "overlay/OverlayView.hpp"

#include <fmt/format.h>

#include "app/LocalizedCatalogStore.hpp"
#include "audio/DictationLevelMeter.hpp"
#include "overlay/OverlayDecorations.hpp"
#include "platform/ui/Views.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {

std::string overlayText(std::string_view key)
{
    auto const language = uiLanguageCode();
    // A catalog in the environment takes full precedence: a key it lacks comes back as the key
    // itself, without a try at localizedText().
    if (auto const& catalog = ui::environment(ui::env::catalog)) {
        return catalog(std::string(key), language).value_or(std::string(key));
    }
    return localizedText(key, language);
}

// The preview level wins over the meter, and having neither gives 0. The value is not clamped
// here; meterLevel() does that when the meter is drawn.
double OverlayView::level() const
{
    if (previewLevel) {
        return *previewLevel;
    }
    return meter ? *meter->level : 0.0;
}

DictationOverlayStatus OverlayView::status() const
{
    if (previewLevel) {
        return { overlayText("overlay.status.listening"), *state->shortcut,
            DictationOverlayStatus::Indicator::liveLevel, true, false };
    }
    return state->status(overlayText);
}

// Minutes are not split into hours, and two digits are a minimum: 75 gives "01:15", 3600 gives
// "60:00" and 6000 gives "100:00".
std::string OverlayView::timerText(int elapsedSeconds)
{
    return fmt::format("{:02d}:{:02d}", elapsedSeconds / 60, elapsedSeconds % 60);
}

std::string OverlayView::timerText() const { return timerText(*state->elapsed); }

// Reads out the elapsed time while the status shows a timer, else its detail text. For 125 seconds
// the value is "02 minutes 05 secondes".
std::string OverlayView::accessibilityValueText() const
{
    auto const current = status();
    if (!current.showsTimer) {
        return current.detail;
    }
    int const elapsed = *state->elapsed;
    return fmt::format("{:02d} minutes {:02d} secondes", elapsed / 60, elapsed % 60);
}

void OverlayView::setHovering(bool inside) const
{
    if (!previewLevel) {
        isHovering.set(inside);
    }
}

ui::View OverlayView::body() const
{
    auto const style = *state->style;
    // Pieces keeps a reference to this view, so it must not be held by a callback that runs after
    // body() returns.
    Pieces const pieces { *this, status(), OverlaySurfaceColors::of(usesLightSurface(style)),
        ui::environment(ui::env::reduceMotion) };
    bool const showsStatus = *state->phase != DictationOverlayPhase::listening && !previewLevel;
    auto content = showsStatus ? pieces.statusLayout() : pieces.styleLayout();

    ui::View hover;
    if (*isHovering && !previewLevel) {
        hover = ui::View(HoverActions { state->onStop, state->onCancel, corner(style), pieces.reduceMotion })
                    .id("hoverActions");
    }
    auto const size = panelSize(style);
    // The hover handler runs after body() has returned, so it keeps its own copy of the view and,
    // through it, shares ownership of the state.
    auto const self = *this;
    return content.frame(size.width, size.height)
        .hitArea(ui::Shape::rectangle())
        .overlay(hover)
        .onHover([self](bool inside) { self.setHovering(inside); })
        .accessibilityGrouping(ui::Accessibility::Grouping::combine)
        .accessibilityLabel(pieces.status.title)
        .accessibilityValue(accessibilityValueText())
        .help(overlayText("overlay.hint.drag"))
        .id("overlay");
}

ui::View OverlayView::Pieces::titleLabel() const
{
    return ui::text(status.title)
        .font(ui::Font::system(13, ui::FontWeight::semibold))
        .foreground(colors.ink)
        .lineLimit(1)
        .id("title");
}

ui::View OverlayView::Pieces::secondaryText(std::string text) const
{
    return ui::text(std::move(text))
        .font(ui::Font::system(10.5, ui::FontWeight::medium).withMonospacedDigits())
        .foreground(colors.secondaryInk)
        .lineLimit(1);
}

ui::View OverlayView::Pieces::timerLabel(double size) const
{
    // Digits of equal width keep the label from shifting as the time counts up.
    return ui::text(view.timerText())
        .font(ui::Font::system(size, ui::FontWeight::semibold).withMonospacedDigits())
        .foreground(colors.ink)
        .lineLimit(1)
        .id("timer");
}

ui::View OverlayView::Pieces::titleAndShortcut(double spacing) const
{
    return ui::column(
        { titleLabel(), secondaryText(*view.state->shortcut).id("shortcut") }, ui::HAlign::leading, spacing);
}

ui::View OverlayView::Pieces::divider() const
{
    return ui::shape(ui::Shape::rectangle(), colors.border).frame(1, 18).id("divider");
}

ui::View OverlayView::Pieces::bars(int count, double barWidth, double maxHeight, bool squared) const
{
    return ui::View(
        LevelBars { view.level(), count, barWidth, maxHeight, 3, squared, designAccent.resolved(), reduceMotion })
        .frame(std::nullopt, maxHeight)
        .id("bars");
}

ui::View OverlayView::Pieces::dot() const
{
    return ui::View(RecordingDot { designAccent.resolved(), reduceMotion }).id("dot");
}

// The order matters: padding and the flexible frame come before the fill so that it covers the
// whole panel, and the clip comes after it to cut it to the outline. Border and clip use the same
// outline, so their edges meet.
ui::View OverlayView::Pieces::overlayPanel(ui::View content) const
{
    auto const outline = OverlayPanelShape { corner(*view.state->style), 0 }.shape();
    ui::Frame flexible;
    flexible.maxWidth = ui::kInfinity;
    flexible.maxHeight = ui::kInfinity;
    return content.padding(ui::EdgeInsets::horizontal(16))
        .frame(flexible)
        .background(colors.fill)
        .clip(outline)
        .innerStroke(outline, colors.border, 1)
        .id("panel");
}

// Shows an indicator, the title and, in styles with room, the detail and timer. Compact styles
// leave out both of these and narrow the gaps from 12 to 8 points.
ui::View OverlayView::Pieces::statusLayout() const
{
    bool const compact = usesCompactStatus(*view.state->style);
    ui::View indicator;
    switch (status.indicator) {
    case DictationOverlayStatus::Indicator::liveLevel:
        indicator = bars(5, 3, 18);
        break;
    case DictationOverlayStatus::Indicator::indeterminate:
        indicator = ui::progress(std::nullopt, true).accessibilityHidden().id("spinner");
        break;
    case DictationOverlayStatus::Indicator::alert:
        indicator = ui::symbol("exclamationmark.triangle.fill")
                        .font(ui::Font::system(13, ui::FontWeight::semibold))
                        .foreground(colors.alert)
                        .accessibilityHidden()
                        .id("warning");
        break;
    }
    // The text may shrink to 70 percent, from 13 to 9.1 points for the title, to fit its single
    // line.
    std::vector<ui::View> texts { titleLabel().minimumScale(0.7) };
    if (!compact) {
        texts.push_back(secondaryText(status.detail).minimumScale(0.7).id("detail"));
    }
    std::vector<ui::View> children { indicator, ui::column(std::move(texts), ui::HAlign::leading, 2),
        ui::spacer(0).id("spacer") };
    if (status.showsTimer && !compact) {
        children.push_back(divider());
        children.push_back(timerLabel(12));
    }
    return overlayPanel(ui::row(std::move(children), ui::VAlign::center, compact ? 8 : 12));
}

} // namespace lumora
