/*
 * Turns colours, gradients, materials and font weights into CSS values, and builds fonts from a
 * size or a text style. A paint hands over to the colour or gradient it holds, and a gradient
 * formats its stops through the colour code, so clamping and number formatting stay the same at
 * each level.
 */
#include <cmath>
#include <fmt/format.h>

#include "platform/ui/Color.hpp"
#include "platform/ui/Font.hpp"

namespace lumora::ui {

namespace {
int byte(double component) { return static_cast<int>(std::lround(std::clamp(component, 0.0, 1.0) * 255)); }

std::string number(double v)
{
    std::string s = fmt::format("{:.3f}", v);
    // Stops at the decimal point, so "100.000" becomes "100." and keeps its whole zeros.
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    // A tiny negative such as -0.0001 prints as "-0.000" and is trimmed to "-0".
    return s == "-0" ? "0" : s;
}
} // namespace

std::string Color::css() const
{
    return fmt::format("rgba({},{},{},{})", byte(red), byte(green), byte(blue), number(std::clamp(alpha, 0.0, 1.0)));
}

std::string Gradient::css() const
{
    // CSS measures clockwise from up while y grows downwards, hence the negated y: (0,0) to (0,1)
    // gives 180.
    double angle = std::atan2(end.x - start.x, -(end.y - start.y)) * 180.0 / M_PI;
    std::string out = fmt::format("linear-gradient({}deg", number(angle));
    for (auto const& stop : stops)
        out += fmt::format(",{} {}%", stop.color.css(), number(stop.location * 100));
    return out + ")";
}

std::string Paint::css() const
{
    if (auto c = std::get_if<Color>(&value))
        return c->css();
    if (auto g = std::get_if<Gradient>(&value))
        return g->css();
    switch (std::get<Material>(value)) {
    case Material::ultraThin:
        return "rgba(128,128,128,0.15)";
    case Material::thin:
        return "rgba(128,128,128,0.25)";
    case Material::regular:
        return "rgba(128,128,128,0.35)";
    case Material::thick:
        return "rgba(128,128,128,0.5)";
    case Material::bar:
        return "rgba(128,128,128,0.6)";
    }
    return "transparent";
}

Font Font::system(double size, FontWeight weight, FontDesign design)
{
    Font f;
    f.size = size;
    f.weight = weight;
    f.design = design;
    return f;
}

Font Font::forStyle(TextStyle style)
{
    struct Entry {
        double size;
        FontWeight weight;
    };
    // The desktop's default size table for text styles.
    static constexpr Entry table[] = {
        { 26, FontWeight::regular },
        { 22, FontWeight::regular },
        { 17, FontWeight::regular },
        { 15, FontWeight::regular },
        { 13, FontWeight::bold },
        { 11, FontWeight::regular },
        { 13, FontWeight::regular },
        { 12, FontWeight::regular },
        { 10, FontWeight::regular },
        { 10, FontWeight::regular },
        { 10, FontWeight::regular },
    };
    // The style's numeric value is the row, so the table must follow the enumerators' order.
    Entry const& e = table[static_cast<int>(style)];
    Font f = system(e.size, e.weight);
    f.style = style;
    return f;
}

// A value of 3, named "regular" below, gives 400.
int cssWeight(FontWeight weight) { return 100 + 100 * static_cast<int>(weight); }

std::string_view toString(FontWeight weight)
{
    static constexpr std::string_view names[]
        = { "ultraLight", "thin", "light", "regular", "medium", "semibold", "bold", "heavy", "black" };
    return names[static_cast<int>(weight)];
}

} // namespace lumora::ui
