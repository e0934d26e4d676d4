#pragma once

#include <string>

#include "platform/ui/Geometry.hpp"
#include "platform/ui/View.hpp"

namespace lumora {

// The screen a recovery link leads to: the signed-in user must choose a new password before anything else. It
// offers no other way out and goes by itself once the model clears `requiresPasswordUpdate`. Reads the model from
// the environment.
struct PasswordRecoveryView {
    ui::View body() const;
};

// The sizes that follow the window: narrower than 760 or lower than 620 is compact.
struct PasswordRecoveryMetrics {
    double padding = 64;
    double headingSize = 28;
    double spacerMinimum = 72;
    friend bool operator==(PasswordRecoveryMetrics const&, PasswordRecoveryMetrics const&) = default;
};
PasswordRecoveryMetrics passwordRecoveryMetrics(ui::Size available);

// The button takes eight user-perceived characters (an accented letter counts once, spaces count) and no change
// under way.
bool canSaveReplacementPassword(std::string const& password, bool isAuthenticating);

} // namespace lumora
