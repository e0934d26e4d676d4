#pragma once

namespace lumora {

// The outline of an overlay panel.
struct OverlayCorner {
    enum class Kind { fixed, pill, bubble, circle };
    Kind kind = Kind::fixed;
    double radius = 0; // points, `fixed` only

    static OverlayCorner fixed(double radius) { return { Kind::fixed, radius }; }
    static OverlayCorner pill() { return { Kind::pill, 0 }; }
    static OverlayCorner bubble() { return { Kind::bubble, 0 }; }
    static OverlayCorner circle() { return { Kind::circle, 0 }; }

    // Only a fixed corner carries its radius into the comparison.
    friend bool operator==(OverlayCorner const& a, OverlayCorner const& b)
    {
        return a.kind == b.kind && (a.kind != Kind::fixed || a.radius == b.radius);
    }
};

} // namespace lumora
