#pragma once

#include <string_view>
#include <vector>

#include "system/GlobalShortcut.hpp"

namespace lumora {

class UserDefaults;

// The saved dictation list, under "lumora.global-shortcut". Main thread.
struct ShortcutPreferences {
    static constexpr std::string_view key = "lumora.global-shortcut";

    UserDefaults& defaults;

    // The saved list as stored (no repeats removed, no limit applied); ⌃⌥W when nothing usable is stored.
    std::vector<GlobalShortcut> loadDictationShortcuts() const;
    // Stores the validated list; throws GlobalShortcutError or DefaultsError and then leaves the stored value as it
    // was.
    void saveDictationShortcuts(std::vector<GlobalShortcut> const& shortcuts);
};

} // namespace lumora
