#pragma once

#include <string_view>
#include <vector>

#include "system/GlobalShortcut.hpp"

namespace lumora {
class UserDefaults;
}

namespace lumora::detail {

// The stored form shared by the dictation and action lists: a data value holding a JSON array of shortcut objects
// (an older single object is still read). Anything unreadable, empty or without modifiers reads as `fallback`.
std::vector<GlobalShortcut> readShortcutList(
    UserDefaults const& defaults, std::string_view key, std::vector<GlobalShortcut> const& fallback);

// Validates, then stores the validated list; throws GlobalShortcutError or DefaultsError and then stores nothing.
void writeShortcutList(UserDefaults& defaults, std::string_view key, std::vector<GlobalShortcut> const& shortcuts);

} // namespace lumora::detail
