#pragma once

#include "platform/ui/Color.hpp"
#include "platform/ui/Environment.hpp"

namespace lumora {

// One colour with a light and a dark variant, resolved in the appearance it is drawn in.
struct DesignColor {
    ui::Color light;
    ui::Color dark;

    ui::Color resolved(ui::ColorScheme scheme) const { return scheme == ui::ColorScheme::dark ? dark : light; }
    // Inside a body: the variant of the environment's appearance.
    ui::Color resolved() const { return resolved(ui::environment(ui::env::colorScheme)); }
    friend bool operator==(DesignColor const&, DesignColor const&) = default;
};

// The design system's shared palette, opaque calibrated RGB triples.
namespace DesignSystem {

inline DesignColor const canvas { ui::Color::rgb(0.984, 0.98, 0.969), ui::Color::rgb(0.035, 0.04, 0.045) };
inline DesignColor const workspaceBackground { ui::Color::rgb(0.953, 0.945, 0.925),
    ui::Color::rgb(0.063, 0.067, 0.075) };
inline DesignColor const sidebarSurface { ui::Color::rgb(0.965, 0.957, 0.94), ui::Color::rgb(0.05, 0.054, 0.061) };
inline DesignColor const cardSurface { ui::Color::rgb(1.0, 0.997, 0.988), ui::Color::rgb(0.071, 0.076, 0.086) };
inline DesignColor const insetFill { ui::Color::rgb(0.93, 0.92, 0.895), ui::Color::rgb(0.115, 0.12, 0.132) };
inline DesignColor const hairline { ui::Color::rgb(0.825, 0.805, 0.765), ui::Color::rgb(0.175, 0.182, 0.198) };
inline DesignColor const secondaryText { ui::Color::rgb(0.42, 0.405, 0.375), ui::Color::rgb(0.6, 0.59, 0.57) };
inline DesignColor const raisedSurface { ui::Color::rgb(1.0, 1.0, 1.0), ui::Color::rgb(0.082, 0.086, 0.096) };
inline DesignColor const accent { ui::Color::rgb(0.91, 0.35, 0.29), ui::Color::rgb(1.0, 0.43, 0.38) };
inline DesignColor const accentText { ui::Color::rgb(0.761, 0.278, 0.235), ui::Color::rgb(1.0, 0.55, 0.48) };
inline DesignColor const positive { ui::Color::rgb(0.13, 0.42, 0.16), ui::Color::rgb(0.3278, 0.8215, 0.3852) };
// The platform's primary text colour, which fills and strokes also take at low opacities.
inline DesignColor const primary { ui::Color::black(), ui::Color::white() };

} // namespace DesignSystem

// The names the overlay and the scratchpad panel use. The raised surface of the gallery stages is the inset fill.
inline DesignColor const& designAccent = DesignSystem::accent;
inline DesignColor const& designBorder = DesignSystem::hairline;
inline DesignColor const& designCardSurface = DesignSystem::cardSurface;
inline DesignColor const& designRaisedSurface = DesignSystem::insetFill;
inline DesignColor const& designSecondaryText = DesignSystem::secondaryText;
inline DesignColor const& designWindowBackground = DesignSystem::workspaceBackground;

} // namespace lumora
