#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/State.hpp"
#include "platform/ui/View.hpp"
#include "system/AutomationSettingsModel.hpp"
#include "system/GlobalShortcut.hpp"

namespace lumora {

// The key combinations of one shortcut target: each with its remove button, then a recording field while fewer
// than four are stored. A recording suspends the target's hot keys; a capture applies the new list, and a cancel
// (also a recording field that leaves the screen) registers the stored list again.
struct ShortcutComboList {
    std::shared_ptr<AutomationSettingsModel> settings;
    AutomationSettingsModel::ShortcutTarget target;
    std::string label;
    std::optional<std::string> detail;

    // What the recording field edits; kept as long as the list's identity.
    ui::State<GlobalShortcut> draft { GlobalShortcut::defaultDictation() };

    ui::View body() const;
};

// Starting a recording: the previous error goes, and the target's hot keys are released until capture or cancel.
void beginShortcutRecording(AutomationSettingsModel& settings, AutomationSettingsModel::ShortcutTarget const& target);

} // namespace lumora
