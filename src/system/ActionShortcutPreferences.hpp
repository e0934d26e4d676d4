#pragma once

#include <string>
#include <vector>

#include "system/GlobalShortcut.hpp"
#include "system/GlobalShortcutAction.hpp"

namespace lumora {

class UserDefaults;

// The saved list of each action, under "lumora.global-shortcut." followed by the action's raw value. Main thread.
struct ActionShortcutPreferences {
    UserDefaults& defaults;

    static std::string key(GlobalShortcutAction action);

    // The saved list as stored; the action's default list when nothing usable is stored.
    std::vector<GlobalShortcut> loadShortcuts(GlobalShortcutAction action) const;
    // Stores the validated list; throws GlobalShortcutError or DefaultsError and then leaves the stored value as it
    // was.
    void saveShortcuts(std::vector<GlobalShortcut> const& shortcuts, GlobalShortcutAction action);
};

} // namespace lumora
