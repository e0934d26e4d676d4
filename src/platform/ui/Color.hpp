#pragma once

#include <string>
#include <variant>
#include <vector>

#include "platform/ui/Geometry.hpp"

namespace lumora::ui {

// An sRGB colour with straight alpha, components in 0...1.
struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    static Color rgb(double r, double g, double b, double a = 1) { return { r, g, b, a }; }
    static Color white(double a = 1) { return { 1, 1, 1, a }; }
    static Color black(double a = 1) { return { 0, 0, 0, a }; }
    static Color clear() { return { 0, 0, 0, 0 }; }
    Color opacity(double factor) const { return { red, green, blue, alpha * factor }; }

    // "rgba(232,89,74,0.5)": components rounded to whole bytes.
    std::string css() const;
    friend bool operator==(Color const&, Color const&) = default;
};

struct GradientStop {
    Color color;
    double location = 0;
    friend bool operator==(GradientStop const&, GradientStop const&) = default;
};

struct Gradient {
    std::vector<GradientStop> stops;
    Point start { 0.5, 0 }; // unit points of the filled area
    Point end { 0.5, 1 };
    std::string css() const;
    friend bool operator==(Gradient const&, Gradient const&) = default;
};

// A translucent backdrop; the page renders it as a blur over a tinted fill.
enum class Material { ultraThin, thin, regular, thick, bar };

// What fills or strokes a shape: a colour, a gradient or a material.
struct Paint {
    std::variant<Color, Gradient, Material> value = Color::clear();
    Paint() = default;
    Paint(Color c)
        : value(c)
    {
    } // NOLINT: colours are paints
    Paint(Gradient g)
        : value(std::move(g))
    {
    } // NOLINT
    Paint(Material m)
        : value(m)
    {
    } // NOLINT
    std::string css() const;
    friend bool operator==(Paint const&, Paint const&) = default;
};

} // namespace lumora::ui
