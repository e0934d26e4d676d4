/*
 * Chooses the listening layout for the current style and builds it from the shared pieces. Each
 * case arranges bars, labels and dividers in a row, column or stack, and all but focus hand the
 * result to overlayPanel() for fill, clipping and border. The level and accent colour are read
 * once at the top for the meters built here directly; bars() reads its own.
 */
#include "overlay/OverlayDecorations.hpp"
#include "overlay/OverlayView.hpp"
#include "platform/ui/Views.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {
namespace {

ui::View horizontal(std::vector<ui::View> children) { return ui::row(std::move(children), ui::VAlign::center, 12); }
ui::View vertical(std::vector<ui::View> children) { return ui::column(std::move(children), ui::HAlign::center, 12); }
ui::View spacer() { return ui::spacer(0).id("spacer"); }

} // namespace

ui::View OverlayView::Pieces::styleLayout() const
{
    using enum DictationOverlayStyle;
    auto const tint = designAccent.resolved();
    double const level = view.level();
    // bulle and focus share their children.
    auto bubbleRow = [&] { return horizontal({ bars(5, 3, 18), titleLabel(), spacer(), timerLabel(12) }); };
    switch (*view.state->style) {
    case classic:
        return overlayPanel(horizontal({ bars(5, 3, 18), titleAndShortcut(2), spacer(), divider(), timerLabel(12) }));
    case compact:
        return overlayPanel(horizontal({ bars(4, 3, 18), divider(), timerLabel(12), spacer(), dot() }));
    case carte:
        return overlayPanel(horizontal({ titleAndShortcut(5), spacer(), divider(),
            ui::column({ timerLabel(18), bars(5, 3, 12) }, ui::HAlign::trailing, 4) }));
    case barre:
        // 22 bars of 3 points with 21 gaps of 3 take 129 points, so the count sets the width of
        // the row.
        return overlayPanel(horizontal({ bars(22, 3, 18), divider(), timerLabel(12) }));
    case terminal:
        return overlayPanel(horizontal(
            { bars(6, 3, 18, true), divider(), secondaryText("REC").id("rec"), timerLabel(18), spacer(), dot() }));
    case bulle:
        return overlayPanel(bubbleRow());
    case vague:
        return overlayPanel(
            horizontal({ ui::View(LevelWave { level, tint, reduceMotion }).frame(std::nullopt, 18).id("wave"),
                divider(), timerLabel(12) }));
    case pastille:
        return overlayPanel(vertical({ bars(5, 3, 16), timerLabel(12) }));
    case halo:
        // The timer comes second so that it lies over the ring, whose inside is clear.
        return overlayPanel(ui::layered(
            { ui::View(LevelRing { level, 1.5, tint, reduceMotion }).padding(ui::EdgeInsets::vertical(6)).id("ring"),
                timerLabel(12) }));
    case ligne:
        return overlayPanel(horizontal({ bars(24, 3, 12), timerLabel(12) }));
    // Without overlayPanel() there is no fill, clip or border, so this case repeats its padding
    // and flexible frame, and the shadow helps the text stand out from what lies behind.
    case focus: {
        ui::Frame flexible;
        flexible.maxWidth = ui::kInfinity;
        flexible.maxHeight = ui::kInfinity;
        return bubbleRow()
            .padding(ui::EdgeInsets::horizontal(16))
            .frame(flexible)
            .shadow(OverlayPalette::shadow, 2, 0, 1)
            .id("floating");
    }
    case minimal:
        return overlayPanel(horizontal({ dot(), timerLabel(12) }));
    case discret:
        return overlayPanel(horizontal({ bars(4, 3, 16), divider(), timerLabel(12) }));
    case chrono:
        return overlayPanel(horizontal({ timerLabel(22), divider(),
            ui::column({ bars(4, 3, 14), secondaryText(*view.state->shortcut).id("shortcut") }, ui::HAlign::leading, 6),
            spacer() }));
    case colonne:
        // Five 3-point columns with four 3-point gaps need 27 of the 30 points. The rule is drawn
        // here because divider() makes an upright line, 1 by 18, and this stack needs a flat one.
        return overlayPanel(
            vertical({ ui::View(LevelColumns { level, 5, 3, 3, tint, reduceMotion }).frame(30, 34).id("columns"),
                         ui::shape(ui::Shape::rectangle(), colors.border).frame(26, 1).id("divider"), timerLabel(12) })
                .padding(ui::EdgeInsets::vertical(14)));
    }
    // Reached just when the style matches no case above.
    return ui::emptyView();
}

} // namespace lumora
