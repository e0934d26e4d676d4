#pragma once

#include <vector>

#include "platform/ui/Geometry.hpp"
#include "platform/ui/Layout.hpp"

namespace lumora {

// Sets its children like words in a paragraph: left to right, each at the top of its line, a new line when the next
// child does not fit. A child wider than the width offered is measured again at that width and takes a line of its
// own. Keeps nothing between passes.
class TextFlowLayout final : public ui::Layout {
public:
    struct Placement {
        ui::Point origin; // from the top-left corner of the layout's area
        ui::Size size;
    };
    struct Arrangement {
        std::vector<Placement> placements; // in child order
        double width = 0;
        double height = 0;
    };

    TextFlowLayout(double spacing, double lineSpacing)
        : spacing(spacing)
        , lineSpacing(lineSpacing)
    {
    }

    // An open width (infinity) sets every child on one line.
    Arrangement arrange(ui::LayoutSubviews subviews, double maxWidth) const;

    ui::Size sizeThatFits(ui::Proposal const& proposal, ui::LayoutSubviews children) const override;
    std::vector<ui::Placement> placeChildren(
        ui::Rect const& bounds, ui::Proposal const& proposal, ui::LayoutSubviews children) const override;
    std::optional<ui::WrappingRows> wrappingRows() const override;

    double spacing; // points between neighbours on a line
    double lineSpacing; // points between lines
};

} // namespace lumora
