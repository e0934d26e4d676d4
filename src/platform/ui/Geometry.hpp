/*
 * Plain value types for measuring and placing views, in doubles, with x growing from the leading
 * edge and y from the top. A parent offers a Proposal, and once a child's Size is known,
 * alignedOrigin turns an Alignment into the child's place inside its container. Defaulted equality
 * compares the doubles exactly, without tolerance.
 */
#pragma once

#include <algorithm>
#include <limits>
#include <optional>

namespace lumora::ui {

inline constexpr double kInfinity = std::numeric_limits<double>::infinity();

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(Size const&, Size const&) = default;
};

struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(Point const&, Point const&) = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    Size size() const { return { width, height }; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    friend bool operator==(Rect const&, Rect const&) = default;
};

// A size offered to a child during layout; an absent dimension asks for the child's ideal size.
struct Proposal {
    // Absent is not zero: zero offers no room, while an empty optional leaves the choice to the
    // child, and the two compare unequal.
    std::optional<double> width;
    std::optional<double> height;
    static Proposal unspecified() { return {}; }
    static Proposal exactly(Size s) { return { s.width, s.height }; }
    friend bool operator==(Proposal const&, Proposal const&) = default;
};

enum class HAlign { leading, center, trailing };
enum class VAlign { top, center, bottom, firstTextBaseline };

struct Alignment {
    HAlign horizontal = HAlign::center;
    VAlign vertical = VAlign::center;
    static constexpr Alignment center() { return {}; }
    static constexpr Alignment topLeading() { return { HAlign::leading, VAlign::top }; }
    static constexpr Alignment leading() { return { HAlign::leading, VAlign::center }; }
    static constexpr Alignment trailing() { return { HAlign::trailing, VAlign::center }; }
    static constexpr Alignment top() { return { HAlign::center, VAlign::top }; }
    static constexpr Alignment bottom() { return { HAlign::center, VAlign::bottom }; }
    friend bool operator==(Alignment const&, Alignment const&) = default;
};

struct EdgeInsets {
    double top = 0;
    double leading = 0;
    double bottom = 0;
    double trailing = 0;
    static EdgeInsets all(double v) { return { v, v, v, v }; }
    // The value goes on both sides, so horizontal(8) takes 16 from the width and nothing from the
    // height.
    static EdgeInsets horizontal(double v) { return { 0, v, 0, v }; }
    static EdgeInsets vertical(double v) { return { v, 0, v, 0 }; }
    friend bool operator==(EdgeInsets const&, EdgeInsets const&) = default;
};

// Offset of a child of the given size inside a container of the given size.
inline Point alignedOrigin(Size container, Size child, Alignment a)
{
    // `room` is negative when the child is larger than its container: 100 less 140 gives -20
    // centred and -40 trailing, so the child overhangs instead of being clamped to 0.
    auto along = [](double room, int where) { return where == 0 ? 0.0 : where == 1 ? room / 2 : room; };
    int h = a.horizontal == HAlign::leading ? 0 : a.horizontal == HAlign::center ? 1 : 2;
    // Only sizes are known here, not where text sits, so firstTextBaseline falls back to the top.
    int v = a.vertical == VAlign::top || a.vertical == VAlign::firstTextBaseline ? 0
        : a.vertical == VAlign::center                                           ? 1
                                                                                 : 2;
    // Each axis is solved alone: a 40 by 20 child in a 100 by 50 container with bottom() lands at
    // x 30, y 30.
    return { along(container.width - child.width, h), along(container.height - child.height, v) };
}

} // namespace lumora::ui
