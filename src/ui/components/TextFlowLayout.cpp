/*
 * Breaks a row of children into lines and works out where each one sits. A single pass, arrange,
 * serves both measuring and placing, so the two agree as long as they are given the same width. No
 * result is stored between them, so each call measures the children again.
 */
#include "ui/components/TextFlowLayout.hpp"

#include <algorithm>

namespace lumora {

TextFlowLayout::Arrangement TextFlowLayout::arrange(ui::LayoutSubviews subviews, double maxWidth) const
{
    Arrangement result;
    result.placements.reserve(subviews.size());
    double x = 0, y = 0, lineHeight = 0, rightmost = 0;
    for (auto const& child : subviews) {
        auto const ideal = child.idealSize();
        double const gap = x > 0 ? spacing : 0;
        Placement placed;
        // The gap is counted in the test. With spacing 4 and width 100, children 40 and 50 wide
        // land at x 0 and 44 and leave x at 94; a third, 30 wide, finds 100 - 94 - 4 = 2 and
        // wraps.
        if (maxWidth - x - gap >= ideal.width) {
            placed = { { x + gap, y }, ideal };
            x += gap + ideal.width;
            lineHeight = std::max(lineHeight, ideal.height);
        } else if (ideal.width <= maxWidth) {
            if (x > 0) {
                y += lineHeight + lineSpacing;
                lineHeight = 0;
            }
            placed = { { 0, y }, ideal };
            x = ideal.width;
            lineHeight = std::max(lineHeight, ideal.height);
        } else {
            // Wider than the line: measured at the line's width, so that a long text wraps inside it.
            if (x > 0)
                y += lineHeight + lineSpacing;
            auto const fitted = child.sizeThatFits({ maxWidth, std::nullopt });
            placed = { { 0, y }, { std::min(maxWidth, fitted.width), fitted.height } };
            // Marks the line as full, so that a following child with a width of its own starts
            // below it.
            x = maxWidth;
            lineHeight = fitted.height;
        }
        rightmost = std::max(rightmost, placed.origin.x + placed.size.width);
        result.placements.push_back(placed);
    }
    result.width = std::min(maxWidth, rightmost);
    result.height = y + lineHeight;
    return result;
}

ui::Size TextFlowLayout::sizeThatFits(ui::Proposal const& proposal, ui::LayoutSubviews children) const
{
    auto const arranged = arrange(children, proposal.width.value_or(ui::kInfinity));
    return { arranged.width, arranged.height };
}

std::vector<ui::Placement> TextFlowLayout::placeChildren(
    ui::Rect const& bounds, ui::Proposal const&, ui::LayoutSubviews children) const
{
    // Uses the final width, which may differ from the one proposed while measuring. Origins stay
    // relative to the area's corner: bounds.origin is not added.
    auto const arranged = arrange(children, bounds.width);
    std::vector<ui::Placement> placements;
    placements.reserve(arranged.placements.size());
    for (auto const& p : arranged.placements)
        placements.push_back({ p.origin, { p.size.width, p.size.height } });
    return placements;
}

std::optional<ui::WrappingRows> TextFlowLayout::wrappingRows() const
{
    // Must describe the same flow as arrange: same gaps, children at the top of their line.
    return ui::WrappingRows { spacing, lineSpacing, ui::VAlign::top };
}

} // namespace lumora
