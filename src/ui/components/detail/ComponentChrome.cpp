/*
 * Small building blocks shared by components, each a plain function that returns a new view and
 * keeps no state.
 */
#include "ui/components/detail/ComponentChrome.hpp"

#include "platform/ui/Views.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora::components {

ui::View hairlineDivider()
{
    // Equal minimum and maximum pin the height to 1, while the open maximum lets the width grow.
    ui::Frame line;
    line.minHeight = 1;
    line.maxHeight = 1;
    line.maxWidth = ui::kInfinity;
    return ui::color(DesignSystem::hairline.resolved()).frame(line);
}

ui::View stretched(ui::View content)
{
    ui::Frame frame;
    frame.maxWidth = ui::kInfinity;
    frame.alignment = ui::Alignment::leading();
    return content.frame(frame);
}

// Only the vertical axis is fixed: the width still follows the offer, which is what makes the text
// wrap.
ui::View wrapping(ui::View text) { return text.fixedSize(false, true); }

ui::View symbolTile(
    std::string const& symbol, double size, ui::FontWeight weight, double side, double fillOpacity, double radius)
{
    auto const accent = DesignSystem::accent.resolved();
    // One shape serves both the fill and the clip, so their corners match.
    auto const shape = ui::Shape::rounded(radius, true);
    return ui::symbol(symbol)
        .font(ui::Font::system(size, weight))
        .foreground(accent)
        .frame(side, side)
        .background(accent.opacity(fillOpacity), shape)
        .clip(shape)
        .accessibilityHidden();
}

} // namespace lumora::components
