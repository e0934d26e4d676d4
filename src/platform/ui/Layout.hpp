#pragma once

#include <any>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "platform/ui/Geometry.hpp"

namespace lumora::ui {

struct Node;

// One child as a custom layout sees it: it can be asked its size for a proposal, as often as needed.
class LayoutSubview {
public:
    explicit LayoutSubview(Node& node)
        : node_(&node)
    {
    }
    Size sizeThatFits(Proposal const& proposal) const;
    Size idealSize() const { return sizeThatFits(Proposal::unspecified()); }
    // The value the child itself sets for a preference key (`View::preference`), not its descendants'; none when
    // it sets none.
    std::any const* ownPreference(void const* key) const;

private:
    Node* node_;
};

using LayoutSubviews = std::span<const LayoutSubview>;

// Where a custom layout puts one child: its top-leading corner relative to the layout's bounds, and the size
// proposed to it there.
struct Placement {
    Point origin;
    Proposal proposal;
};

// Lines of children left to right, a new line when the next child does not fit: how the page draws a layout of
// that kind, so that the browser's own text widths decide where lines break.
struct WrappingRows {
    double spacing = 0; // between neighbours on a line
    double lineSpacing = 0; // between lines
    VAlign alignment = VAlign::top; // of the children within their line
};

// Columns filled top to bottom, each child in the column the layout pass chose for it, a child as wide as all
// columns closing them: how the page draws a layout of that kind, so that the browser's own text heights stack each
// column without overlap.
struct MasonryColumns {
    int columns = 1;
    double columnWidth = 0;
    double gutter = 0;
    double rowSpacing = 0; // between two children of one column
};

// A custom container layout: a function from a proposed size and the children to a size, and from bounds and
// the children to one placement per child.
class Layout {
public:
    virtual ~Layout() = default;
    virtual Size sizeThatFits(Proposal const& proposal, LayoutSubviews children) const = 0;
    virtual std::vector<Placement> placeChildren(
        Rect const& bounds, Proposal const& proposal, LayoutSubviews children) const = 0;
    // The page's form of a wrapping layout; none draws each child where the layout pass placed it.
    virtual std::optional<WrappingRows> wrappingRows() const { return std::nullopt; }
    virtual std::optional<MasonryColumns> masonryColumns() const { return std::nullopt; }
};

// Measures and places a resolved tree. Frames are in window coordinates.
Size measure(Node& node, Proposal const& proposal);
void place(Node& node, Rect const& bounds);
void layoutTree(Node& root, Size windowSize);

} // namespace lumora::ui
