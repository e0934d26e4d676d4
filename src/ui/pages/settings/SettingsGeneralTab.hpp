#pragma once

#include <memory>

#include "platform/ui/State.hpp"
#include "platform/ui/View.hpp"
#include "ui/pages/settings/OwnedAutomationSettings.hpp"

namespace lumora {

class AutomationSettingsModel;

// The first settings tab: the dictation, input and application groups in the page's columns. Reads and changes the
// environment's LumoraModel and two automation objects of its own. Main actor.
struct SettingsGeneralTab {
    ui::View body() const;
    friend bool operator==(SettingsGeneralTab const&, SettingsGeneralTab const&) = default;
};

// The spoken language, then the dictation shortcut list and the Fn-key callout.
struct SettingsGeneralDictationGroup {
    ui::State<std::shared_ptr<OwnedAutomationSettings>> automation { std::make_shared<OwnedAutomationSettings>() };

    ui::View body() const;
    // Nothing comes from outside: what it shows is read, and so followed, in its body.
    friend bool operator==(SettingsGeneralDictationGroup const&, SettingsGeneralDictationGroup const&) { return true; }
};

// The microphone, the speech engine and automatic insertion.
struct SettingsGeneralInputGroup {
    ui::View body() const;
    friend bool operator==(SettingsGeneralInputGroup const&, SettingsGeneralInputGroup const&) = default;
};

// The appearance and opening at login, whose state is read again each time the group comes on screen.
struct SettingsGeneralApplicationGroup {
    ui::State<std::shared_ptr<OwnedAutomationSettings>> automation { std::make_shared<OwnedAutomationSettings>() };

    ui::View body() const;
    friend bool operator==(SettingsGeneralApplicationGroup const&, SettingsGeneralApplicationGroup const&)
    {
        return true;
    }
};

// Under the login row: the approval line with its button while approval is awaited, then the last error.
struct SettingsLoginItemFollowUp {
    std::shared_ptr<AutomationSettingsModel> automation;

    ui::View body() const;
};

} // namespace lumora
