/*
 * Describes a font as a plain value that is copied and compared whole. The two modifiers return
 * changed copies, so calls can be chained and a shared font, such as an environment default, is
 * never altered.
 */
#pragma once

#include <optional>
#include <string_view>

namespace lumora::ui {

enum class FontWeight { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };
enum class FontDesign { standard, monospaced, rounded, serif };

// Named text styles; each maps to a fixed size and weight (see Font::forStyle).
enum class TextStyle {
    largeTitle,
    title,
    title2,
    title3,
    headline,
    subheadline,
    body,
    callout,
    footnote,
    caption,
    caption2
};

struct Font {
    double size = 13; // points
    FontWeight weight = FontWeight::regular;
    FontDesign design = FontDesign::standard;
    bool monospacedDigits = false;
    std::optional<TextStyle> style;

    static Font system(double size, FontWeight weight = FontWeight::regular, FontDesign design = FontDesign::standard);
    static Font forStyle(TextStyle style);
    Font withMonospacedDigits() const
    {
        Font f = *this;
        f.monospacedDigits = true;
        return f;
    }
    // Replaces the weight alone: a `style` already set stays set, even when the new weight is no
    // longer the one that style maps to.
    Font weighted(FontWeight w) const
    {
        Font f = *this;
        f.weight = w;
        return f;
    }
    // `style` counts too, so two fonts with equal size, weight and design still differ when only
    // one carries a style.
    friend bool operator==(Font const&, Font const&) = default;
};

int cssWeight(FontWeight weight);
std::string_view toString(FontWeight weight);

} // namespace lumora::ui
