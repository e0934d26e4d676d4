#pragma once

#include <memory>

#include "platform/ui/State.hpp"
#include "platform/ui/View.hpp"
#include "ui/pages/settings/OwnedAutomationSettings.hpp"

namespace lumora {

// The dictation destinations group: one card per destination (Slack, e-mail, calendar) with its readiness and its
// own global shortcut, over one automation object the view owns, then the last refusal of a shortcut in red.
struct SettingsDestinationsSection {
    ui::State<std::shared_ptr<OwnedAutomationSettings>> settings { std::make_shared<OwnedAutomationSettings>() };

    ui::View body() const;
    // Nothing comes from outside: the automation object is its own, what it shows is read in its body.
    friend bool operator==(SettingsDestinationsSection const&, SettingsDestinationsSection const&) { return true; }
};

} // namespace lumora
