#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "overlay/OverlayCorner.hpp"
#include "platform/ui/Color.hpp"
#include "platform/ui/Shape.hpp"
#include "platform/ui/View.hpp"

namespace lumora {

// The outline of a panel, insettable so that a border drawn inside it stays within it.
struct OverlayPanelShape {
    OverlayCorner corner;
    double insetAmount = 0; // points

    // The outline in a rectangle: the rectangle inset by `insetAmount`, with its four corner radii.
    struct Outline {
        ui::Rect rect;
        ui::CornerRadii radii; // a circle: half the width and height
        bool ellipse = false;
    };
    Outline path(ui::Rect in) const;
    OverlayPanelShape inset(double amount) const { return { corner, insetAmount + amount }; }
    ui::Shape shape() const;
};

// The per-bar weights; bar i takes weight i mod 12.
inline constexpr double levelWeights[12] { 0.55, 0.82, 1.0, 0.74, 0.92, 0.62, 0.86, 0.7, 0.96, 0.58, 0.78, 0.9 };

// What a meter draws: 0.6 with Reduce Motion, else the level, clamped to 0...1.
double meterLevel(double level, bool reduceMotion);
// Fraction of the full height of bar `index` at clamped level `c`.
double barHeightFraction(std::size_t index, double c);
double ringLineWidth(double lineWidth, double level, bool reduceMotion);
// The wave's line in a space of `size`: its start, then a point every 2 points across the width.
std::vector<ui::Point> wavePoints(double level, ui::Size size, bool reduceMotion);

struct LevelBars {
    double level = 0;
    int count = 5;
    double barWidth = 3;
    double maxHeight = 18;
    double spacing = 3;
    bool squared = false;
    ui::Color tint;
    bool reduceMotion = false;

    std::vector<double> barHeights() const; // points
    ui::View body() const;
    friend bool operator==(LevelBars const&, LevelBars const&) = default;
};

struct LevelColumns {
    double level = 0;
    int count = 5;
    double barWidth = 3;
    double spacing = 3;
    ui::Color tint;
    bool reduceMotion = false;

    ui::View body() const;
    friend bool operator==(LevelColumns const&, LevelColumns const&) = default;
};

struct LevelRing {
    double level = 0;
    double lineWidth = 1.5;
    ui::Color tint;
    bool reduceMotion = false;

    ui::View body() const;
    friend bool operator==(LevelRing const&, LevelRing const&) = default;
};

struct LevelWave {
    double level = 0;
    ui::Color tint;
    bool reduceMotion = false;

    ui::View body() const;
    friend bool operator==(LevelWave const&, LevelWave const&) = default;
};

// A 6-point dot that pulses between full and 0.45 opacity, still under Reduce Motion.
struct RecordingDot {
    ui::Color tint;
    bool reduceMotion = false;
    ui::State<bool> dimmed = false;

    ui::View body() const;
};

// The stop and cancel buttons laid over a hovered overlay, on a veil of the panel's outline.
struct HoverActions {
    std::function<void()> onStop;
    std::function<void()> onCancel;
    OverlayCorner corner;
    bool reduceMotion = false;
    ui::State<bool> shown = false;

    ui::View body() const;
};

} // namespace lumora
