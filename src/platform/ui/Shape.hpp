#pragma once

namespace lumora::ui {

// The outlines a view can be filled, clipped or stroked with.
struct Shape {
    enum class Kind { rectangle, roundedRectangle, capsule, circle };
    Kind kind = Kind::rectangle;
    double cornerRadius = 0; // points, rounded rectangles only
    bool continuousCorners = false;

    static Shape rectangle() { return {}; }
    static Shape rounded(double radius, bool continuous = true)
    {
        return { Kind::roundedRectangle, radius, continuous };
    }
    static Shape capsule() { return { Kind::capsule, 0, false }; }
    static Shape circle() { return { Kind::circle, 0, false }; }
    friend bool operator==(Shape const&, Shape const&) = default;
};

} // namespace lumora::ui
