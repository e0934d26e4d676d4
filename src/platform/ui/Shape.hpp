#pragma once

#include <vector>

#include "platform/ui/Geometry.hpp"

namespace lumora::ui {

// Radii of the four corners of a rounded rectangle, in points.
struct CornerRadii {
    double topLeading = 0;
    double topTrailing = 0;
    double bottomTrailing = 0;
    double bottomLeading = 0;
    friend bool operator==(CornerRadii const&, CornerRadii const&) = default;
};

// The outlines a view can be filled, clipped or stroked with.
struct Shape {
    // circle: the largest circle centred in the rectangle; ellipse: the one inscribed in it; path: an open line
    // through `points` (view coordinates), drawn as a stroke of `lineWidth` in the shape's paint.
    enum class Kind { rectangle, roundedRectangle, capsule, circle, ellipse, unevenRoundedRectangle, path };
    Kind kind = Kind::rectangle;
    double cornerRadius = 0; // points, rounded rectangles only
    bool continuousCorners = false;
    CornerRadii corners; // uneven rounded rectangles only
    double insetAmount = 0; // points taken off every edge before the outline is drawn
    std::vector<Point> points; // paths only
    double lineWidth = 1; // paths only

    static Shape rectangle() { return {}; }
    static Shape rounded(double radius, bool continuous = true)
    {
        Shape s;
        s.kind = Kind::roundedRectangle;
        s.cornerRadius = radius;
        s.continuousCorners = continuous;
        return s;
    }
    static Shape capsule(bool continuous = false)
    {
        Shape s;
        s.kind = Kind::capsule;
        s.continuousCorners = continuous;
        return s;
    }
    static Shape circle()
    {
        Shape s;
        s.kind = Kind::circle;
        return s;
    }
    static Shape ellipse()
    {
        Shape s;
        s.kind = Kind::ellipse;
        return s;
    }
    static Shape uneven(CornerRadii radii, bool continuous = true)
    {
        Shape s;
        s.kind = Kind::unevenRoundedRectangle;
        s.corners = radii;
        s.continuousCorners = continuous;
        return s;
    }
    static Shape path(std::vector<Point> points, double lineWidth)
    {
        Shape s;
        s.kind = Kind::path;
        s.points = std::move(points);
        s.lineWidth = lineWidth;
        return s;
    }
    Shape inset(double amount) const
    {
        Shape s = *this;
        s.insetAmount += amount;
        return s;
    }
    friend bool operator==(Shape const&, Shape const&) = default;
};

} // namespace lumora::ui
