#pragma once

#include "platform/ui/Color.hpp"

namespace lumora {

// The overlay's fixed colours (sRGB).
struct OverlayPalette {
    static ui::Color const darkSurface;
    static ui::Color const lightSurface;
    static ui::Color const hairlineOnDark;
    static ui::Color const hairlineOnLight;
    static ui::Color const inkOnDark;
    static ui::Color const inkOnLight;
    static ui::Color const secondaryInkOnDark;
    static ui::Color const secondaryInkOnLight;
    static ui::Color const alertOnDark;
    static ui::Color const alertOnLight;
    static ui::Color const shadow;
    static ui::Color const actionBackground;
};

// The colours of one surface, picked by the style's light flag.
struct OverlaySurfaceColors {
    ui::Color fill;
    ui::Color border;
    ui::Color ink;
    ui::Color secondaryInk;
    ui::Color alert;

    static OverlaySurfaceColors of(bool light);
    friend bool operator==(OverlaySurfaceColors const&, OverlaySurfaceColors const&) = default;
};

} // namespace lumora
