/*
 * Composes a plain text field between a magnifying glass and a conditional clear button, all
 * inside one rounded box. The text is read and written through the binding, so its owner holds it
 * and this view keeps no copy.
 */
#include "ui/components/SearchField.hpp"

#include "platform/ui/Views.hpp"
#include "ui/components/ComponentText.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {

ui::View SearchField::body() const
{
    auto const secondary = DesignSystem::secondaryText.resolved();
    std::vector<ui::View> parts { ui::symbol("magnifyingglass").foreground(secondary),
        ui::textField(prompt, text).accessibilityLabel(prompt).buttonStyle(ui::ButtonStyle::plain) };
    if (!text.get().empty()) {
        // The closure holds its own copy of the binding, so it does not refer to this view value
        // when the button is pressed.
        auto const bound = text;
        parts.push_back(ui::button(ui::symbol("xmark.circle.fill"), [bound] { bound.set(""); })
                            .buttonStyle(ui::ButtonStyle::plain)
                            .foreground(secondary)
                            .accessibilityLabel(componentText("dictionary.search.clear")));
    }
    auto const shape = ui::Shape::rounded(9, true);
    // The order of the frames matters: the box is stretched before background and stroke are
    // applied, so they cover its full width, and the last frame limits the result to 380.
    ui::Frame whole;
    whole.maxWidth = ui::kInfinity;
    whole.alignment = ui::Alignment::leading();
    ui::Frame limit;
    limit.maxWidth = 380;
    limit.alignment = ui::Alignment::leading();
    return ui::row(std::move(parts), ui::VAlign::center, 9)
        .padding(ui::EdgeInsets::horizontal(12))
        .frame(std::nullopt, 40)
        .frame(whole)
        .background(DesignSystem::cardSurface.resolved(), shape)
        .clip(shape)
        .stroke(shape, DesignSystem::hairline.resolved(), 1)
        .frame(limit);
}

} // namespace lumora
