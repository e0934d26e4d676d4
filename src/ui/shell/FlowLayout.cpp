/*
 * Breaks the children into lines and takes both the container's size and the children's positions
 * from the same rows() computation, so measuring and placing agree when given the same width.
 * Lines hold child indices, which lets each placement go back to its child's own slot.
 */
#include "ui/shell/FlowLayout.hpp"

#include <algorithm>
#include <memory>

#include "platform/ui/Views.hpp"

namespace lumora {

std::vector<FlowLayout::Row> FlowLayout::rows(ui::LayoutSubviews children, double maxWidth) const
{
    std::vector<Row> finished;
    Row current;
    for (std::size_t index = 0; index < children.size(); ++index) {
        auto const size = children[index].idealSize();
        // With a spacing of 8 and a width of 100, children 40, 40 and 30 wide give 88 after two,
        // and 126 would not fit, so the third starts a new line. The test for an empty line keeps
        // a child that is too wide from leaving a blank line before it.
        if (!current.items.empty() && current.width + spacing + size.width > maxWidth) {
            finished.push_back(std::move(current));
            current = Row { { index }, size.width, size.height };
            continue;
        }
        current.width = current.items.empty() ? size.width : current.width + spacing + size.width;
        current.height = std::max(current.height, size.height);
        current.items.push_back(index);
    }
    if (!current.items.empty()) {
        finished.push_back(std::move(current));
    }
    return finished;
}

ui::Size FlowLayout::sizeThatFits(ui::Proposal const& proposal, ui::LayoutSubviews children) const
{
    auto const lines = rows(children, proposal.width.value_or(ui::kInfinity));
    if (lines.empty()) {
        return {};
    }
    double width = 0;
    // The early return above matters here: size() is unsigned, and 0 - 1 would wrap to a huge
    // number.
    double height = lineSpacing * static_cast<double>(lines.size() - 1);
    for (auto const& line : lines) {
        width = std::max(width, line.width);
        height += line.height;
    }
    // Reports no more than the proposed width even when a single child overflows it.
    if (proposal.width) {
        width = std::min(width, *proposal.width);
    }
    return { width, height };
}

std::vector<ui::Placement> FlowLayout::placeChildren(
    ui::Rect const& bounds, ui::Proposal const&, ui::LayoutSubviews children) const
{
    std::vector<ui::Placement> placements(children.size());
    double y = 0;
    for (auto const& line : rows(children, bounds.width)) {
        double x = 0;
        for (auto const index : line.items) {
            auto const size = children[index].idealSize();
            double const offset = alignment == ui::VAlign::top ? 0
                : alignment == ui::VAlign::bottom              ? line.height - size.height
                                                               : (line.height - size.height) * 0.5;
            placements[index] = { { x, y + offset }, ui::Proposal::exactly(size) };
            x += size.width + spacing;
        }
        y += line.height + lineSpacing;
    }
    return placements;
}

std::optional<ui::WrappingRows> FlowLayout::wrappingRows() const
{
    auto const line = alignment == ui::VAlign::top || alignment == ui::VAlign::bottom ? alignment : ui::VAlign::center;
    return ui::WrappingRows { spacing, lineSpacing, line };
}

ui::View FlowLayout::operator()(std::vector<ui::View> children) const
{
    return ui::customLayout(std::make_shared<FlowLayout>(*this), std::move(children));
}

} // namespace lumora
