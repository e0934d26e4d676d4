#pragma once

#include "platform/ui/State.hpp"
#include "platform/ui/View.hpp"
#include "ui/pages/settings/OwnedAutomationSettings.hpp"

namespace lumora {

// The automation group: the shortcut lists of copying and pasting the last dictation, the scratchpad and the
// voice-command mode, over one automation object the view owns, and a note with the last refusal or, without one,
// where the shortcuts live.
struct SettingsAutomationSection {
    ui::State<std::shared_ptr<OwnedAutomationSettings>> settings { std::make_shared<OwnedAutomationSettings>() };

    ui::View body() const;
    // Nothing comes from outside: the automation object is its own, what it shows is read in its body.
    friend bool operator==(SettingsAutomationSection const&, SettingsAutomationSection const&) { return true; }
};

} // namespace lumora
