#pragma once

#include "platform/ui/View.hpp"

namespace lumora {

// The sign-in form's button faces, given to `View::buttonStyle`. They set no font, padding or size of the label: the
// label keeps its own, and the face draws around it. The page reports the press down and up; the face shows it.

// The accent-filled main action.
struct AuthPrimaryButtonStyle {
    ui::View operator()(ui::View label, ui::ButtonAppearance appearance) const;
};

// Neutral framed buttons, with a disabled look of their own.
struct AuthSecondaryButtonStyle {
    ui::View operator()(ui::View label, ui::ButtonAppearance appearance) const;
};

// Text links: the whole frame answers the pointer.
struct AuthTextLinkStyle {
    ui::View operator()(ui::View label, ui::ButtonAppearance appearance) const;
};

struct AuthPrimaryLook {
    double fillOpacity = 1;
    double shadowOpacity = 0.22;
    double shadowRadius = 10;
    double shadowY = 3;
    double scale = 1;
    friend bool operator==(AuthPrimaryLook const&, AuthPrimaryLook const&) = default;
};
AuthPrimaryLook authPrimaryLook(bool pressed, bool hovering);

struct AuthSecondaryLook {
    double labelOpacity = 1;
    double fillOpacity = 0.04;
    double strokeOpacity = 0.1;
    friend bool operator==(AuthSecondaryLook const&, AuthSecondaryLook const&) = default;
};
AuthSecondaryLook authSecondaryLook(bool pressed, bool hovering, bool enabled);

} // namespace lumora
