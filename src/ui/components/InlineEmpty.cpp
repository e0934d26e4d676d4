/*
 * Lays out a placeholder card: tile, title and explanation centred in a column, with an optional
 * button last. The parts are collected in a vector so that the button can be left out without
 * leaving a gap.
 */
#include "ui/components/InlineEmpty.hpp"

#include "platform/ui/Views.hpp"
#include "ui/components/detail/ComponentChrome.hpp"
#include "ui/shell/CardSurface.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {

ui::View InlineEmpty::body() const
{
    // Caps the explanation at 440 points, so a long one wraps while the card itself may take the
    // full width.
    ui::Frame detailWidth;
    detailWidth.maxWidth = 440;
    std::vector<ui::View> parts { components::symbolTile(symbol, 22, ui::FontWeight::medium, 48, 0.1, 12),
        ui::text(title).font(ui::Font::forStyle(ui::TextStyle::headline)).accessibilityTrait("header"),
        components::wrapping(ui::text(detail)
                                 .font(ui::Font::forStyle(ui::TextStyle::callout))
                                 .foreground(DesignSystem::secondaryText.resolved())
                                 .multilineTextAlignment(ui::TextAlignment::center))
            .frame(detailWidth) };
    // A title without an action would give a button that does nothing, an action without a title
    // one with no caption, so either alone adds no button.
    if (actionTitle && action) {
        parts.push_back(ui::button(*actionTitle, action)
                            .buttonStyle(ui::ButtonStyle::prominent)
                            .tint(DesignSystem::accent.resolved()));
    }
    ui::Frame area;
    area.maxWidth = ui::kInfinity;
    area.minHeight = 168;
    return workspaceCard(
        ui::column(std::move(parts), ui::HAlign::center, 12).padding({ 16, 0, 16, 0 }).frame(area), false)
        .accessibilityGrouping(ui::Accessibility::Grouping::contain);
}

} // namespace lumora
