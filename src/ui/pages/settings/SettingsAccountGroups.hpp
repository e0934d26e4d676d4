#pragma once

#include <string_view>

#include "platform/ui/State.hpp"
#include "platform/ui/View.hpp"

namespace lumora {

// The account group: while signed in, the export of the account's data, sign-out and the deletion behind the typed
// confirmation, then the outcome of the last export or deletion; signed out, its header alone.
struct SettingsAccountGroup {
    ui::State<bool> deletionShown { false };

    ui::View body() const;
    // Nothing comes from outside: what it shows is read from the model in its body.
    friend bool operator==(SettingsAccountGroup const&, SettingsAccountGroup const&) { return true; }
};

// The help group: the help centre, the privacy policy and the terms of use, each opened in the browser.
struct SettingsHelpGroup {
    ui::View body() const;
    friend bool operator==(SettingsHelpGroup const&, SettingsHelpGroup const&) = default;
};

} // namespace lumora
