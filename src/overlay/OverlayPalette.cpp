/*
 * Defines the overlay's fixed colours and groups them into a dark or a light set, so that layouts
 * can draw from one set without testing the surface themselves.
 */
#include "overlay/OverlayPalette.hpp"

namespace lumora {

ui::Color const OverlayPalette::darkSurface = ui::Color::rgb(0.075, 0.078, 0.094, 0.96);
ui::Color const OverlayPalette::lightSurface = ui::Color::rgb(0.969, 0.961, 0.941, 0.97);
ui::Color const OverlayPalette::hairlineOnDark = ui::Color::white(0.14);
ui::Color const OverlayPalette::hairlineOnLight = ui::Color::black(0.12);
ui::Color const OverlayPalette::inkOnDark = ui::Color::rgb(0.969, 0.961, 0.941);
ui::Color const OverlayPalette::inkOnLight = ui::Color::rgb(0.114, 0.071, 0.063);
ui::Color const OverlayPalette::secondaryInkOnDark = ui::Color::white(0.72);
// This is inkOnLight at 62 percent opacity; change the two together to keep one hue.
ui::Color const OverlayPalette::secondaryInkOnLight = ui::Color::rgb(0.114, 0.071, 0.063, 0.62);
ui::Color const OverlayPalette::alertOnDark = ui::Color::rgb(1.0, 0.76, 0.36);
ui::Color const OverlayPalette::alertOnLight = ui::Color::rgb(0.55, 0.32, 0.02);
ui::Color const OverlayPalette::shadow = ui::Color::black(0.7);
ui::Color const OverlayPalette::actionBackground = ui::Color::rgb(0.035, 0.039, 0.043, 0.62);

OverlaySurfaceColors OverlaySurfaceColors::of(bool light)
{
    using P = OverlayPalette;
    // The values follow the member order of OverlaySurfaceColors. They share one type, so a
    // swapped pair would still compile and show up just as wrong colours.
    if (light) {
        return { P::lightSurface, P::hairlineOnLight, P::inkOnLight, P::secondaryInkOnLight, P::alertOnLight };
    }
    return { P::darkSurface, P::hairlineOnDark, P::inkOnDark, P::secondaryInkOnDark, P::alertOnDark };
}

} // namespace lumora
