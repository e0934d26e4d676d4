/*
 * Draws one figure as a card: symbol tile, large value and small label from top to bottom. For
 * assistive technology the parts are merged into one element with an explicit label and value.
 */
#include "ui/components/Metric.hpp"

#include "platform/ui/Views.hpp"
#include "ui/components/detail/ComponentChrome.hpp"
#include "ui/shell/CardSurface.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {

ui::View Metric::body() const
{
    // The tile fills the width it is offered and is at least 116 high, its content held in the top
    // leading corner when there is room to spare.
    ui::Frame tile;
    tile.maxWidth = ui::kInfinity;
    tile.minHeight = 116;
    tile.alignment = ui::Alignment::topLeading();
    // Monospaced digits keep the figure's width steady as it changes: 111 takes the same room as
    // 888.
    auto const column = ui::column(
        { components::symbolTile(symbol, 14, ui::FontWeight::semibold, 30, 0.11, 8),
            ui::text(value).font(
                ui::Font::system(28, ui::FontWeight::semibold, ui::FontDesign::rounded).withMonospacedDigits()),
            ui::text(label)
                .font(ui::Font::forStyle(ui::TextStyle::caption).weighted(ui::FontWeight::medium))
                .foreground(DesignSystem::secondaryText.resolved()) },
        ui::HAlign::leading, 12);
    return workspaceCard(column.frame(tile), false)
        .accessibilityGrouping(ui::Accessibility::Grouping::combine)
        .accessibilityLabel(label)
        .accessibilityValue(value);
}

} // namespace lumora
