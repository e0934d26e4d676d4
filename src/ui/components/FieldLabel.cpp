/*
 * Stacks a semibold title over an optional caption, both aligned to the leading edge.
 */
#include "ui/components/FieldLabel.hpp"

#include "platform/ui/Views.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {

ui::View FieldLabel::body() const
{
    std::vector<ui::View> lines { ui::text(title).font(
        ui::Font::forStyle(ui::TextStyle::subheadline).weighted(ui::FontWeight::semibold)) };
    // Only an absent detail leaves the line out; an empty string still adds a second child to the
    // column.
    if (detail) {
        lines.push_back(ui::text(*detail)
                            .font(ui::Font::forStyle(ui::TextStyle::caption))
                            .foreground(DesignSystem::secondaryText.resolved()));
    }
    return ui::column(std::move(lines), ui::HAlign::leading, 4);
}

} // namespace lumora
