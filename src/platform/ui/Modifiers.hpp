#pragma once

#include <optional>
#include <string>
#include <variant>

#include "platform/ui/Color.hpp"
#include "platform/ui/Geometry.hpp"
#include "platform/ui/Shape.hpp"

namespace lumora::ui {

// Modifiers that change a node's geometry or painting. A node keeps them innermost first; each wraps the
// result of the ones before it, so padding-then-background differs from background-then-padding.
struct Padding {
    EdgeInsets insets;
};

// Either fixed dimensions or flexible min/ideal/max bounds; absent values leave the child's own size.
struct Frame {
    std::optional<double> width {}, height {};
    std::optional<double> minWidth {}, idealWidth {}, maxWidth {};
    std::optional<double> minHeight {}, idealHeight {}, maxHeight {};
    Alignment alignment {};
    bool flexible() const { return minWidth || idealWidth || maxWidth || minHeight || idealHeight || maxHeight; }
};

// A frame that takes all the room it is offered, its content placed by `alignment`.
inline Frame filling(Alignment alignment = {})
{
    Frame frame;
    frame.maxWidth = kInfinity;
    frame.maxHeight = kInfinity;
    frame.alignment = alignment;
    return frame;
}

struct Offset {
    double x = 0, y = 0;
};

// Drawing-only scale; layout keeps the unscaled size.
struct Scale {
    double x = 1, y = 1;
    Alignment anchor;
};

// A view drawn behind (background) or in front of (overlay) the modified content, sized to it.
template <class Content>
struct Decoration {
    bool overlay = false;
    Alignment alignment;
    Content content;
};

struct Clip {
    Shape shape;
};

// A shape outline over the content; an inner stroke stays inside the edge, a centred one straddles it.
struct Stroke {
    Shape shape;
    Paint paint;
    double lineWidth = 1;
    bool inner = false;
};

struct Shadow {
    Color color = Color::black(0.33);
    double radius = 0;
    double x = 0, y = 0;
};

struct Opacity {
    double value = 1;
};

// Proposes nothing on the fixed axes, so the content keeps its ideal size there.
struct FixedSize {
    bool horizontal = true;
    bool vertical = true;
};

template <class Content>
using ModifierOf
    = std::variant<Padding, Frame, Offset, Scale, Decoration<Content>, Clip, Stroke, Shadow, Opacity, FixedSize>;

// Descriptions carried to the renderer as data; no frames are simulated. The page plays a change of the animated
// node's style as a transition, and a repeating one between its former and its new style, for ever.
struct Animation {
    std::string curve = "easeInOut"; // "linear", "easeIn", "easeOut", "easeInOut", "spring"
    double durationSeconds = 0.25; // a spring's response
    bool repeatsForever = false;
    double delaySeconds = 0;
    bool autoreverses = true; // a repeating animation goes back and forth; without, it starts over each time
    double dampingFraction = 0.825; // a spring's: below 1 it overshoots
    // Press feedback is the one animation kept when the person asked for reduced motion.
    bool evenWhenMotionIsReduced = false;
    friend bool operator==(Animation const&, Animation const&) = default;
};

struct Transition {
    std::string kind = "opacity"; // "opacity", "scale", "slide", "move", ...
    std::string edge; // for "move": "top", "bottom", "leading", "trailing"
};

} // namespace lumora::ui
