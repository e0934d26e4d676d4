#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "platform/ui/Geometry.hpp"
#include "platform/ui/Layout.hpp"
#include "platform/ui/View.hpp"

namespace lumora {

// Places its children left to right at their ideal sizes and starts a new line when the next one does not fit.
// A child wider than the line sits alone on its own line and overflows; nothing is shrunk or split.
class FlowLayout final : public ui::Layout {
public:
    struct Row {
        std::vector<std::size_t> items; // indices of the children on the line, in order
        double width = 0; // their widths and the gaps between them
        double height = 0; // the tallest child's
    };

    double spacing = 8; // between neighbours on a line
    double lineSpacing = 8; // between lines
    ui::VAlign alignment = ui::VAlign::center; // top, bottom, anything else centres

    FlowLayout() = default;
    FlowLayout(double spacing, double lineSpacing, ui::VAlign alignment)
        : spacing(spacing)
        , lineSpacing(lineSpacing)
        , alignment(alignment)
    {
    }

    // The lines the children make in `maxWidth`; an infinite width makes one line.
    std::vector<Row> rows(ui::LayoutSubviews children, double maxWidth) const;

    ui::Size sizeThatFits(ui::Proposal const& proposal, ui::LayoutSubviews children) const override;
    std::vector<ui::Placement> placeChildren(
        ui::Rect const& bounds, ui::Proposal const& proposal, ui::LayoutSubviews children) const override;
    std::optional<ui::WrappingRows> wrappingRows() const override;

    // The container holding `children` in this layout.
    ui::View operator()(std::vector<ui::View> children) const;
};

} // namespace lumora
