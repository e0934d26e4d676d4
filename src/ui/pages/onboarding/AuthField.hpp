#pragma once

#include <string>

#include "platform/ui/State.hpp"
#include "platform/ui/View.hpp"

namespace lumora {

// A framed input row of the sign-in form: a leading symbol, the caller's field and trailing view. The focus ring shows
// and hides at once; the pointer's hover fades in and out.
struct AuthField {
    std::string icon;
    bool isFocused = false;
    ui::View field;
    ui::View trailing;
    ui::State<bool> hovering = false;
    ui::State<bool> shownFocused = false; // what the last render showed

    ui::View body() const;
};

// How the row is drawn: its fill and stroke are the primary colour at these opacities, the stroke the accent when
// focused.
struct AuthFieldLook {
    double fillOpacity = 0.035;
    bool accentStroke = false;
    double strokeOpacity = 0.09;
    double strokeWidth = 1;
    friend bool operator==(AuthFieldLook const&, AuthFieldLook const&) = default;
};
AuthFieldLook authFieldLook(bool focused, bool hovering);

} // namespace lumora
