#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "system/GlobalShortcut.hpp"

namespace lumora {

// The actions with shortcut lists of their own; the raw value is the suffix of the list's defaults key.
enum class GlobalShortcutAction {
    copyLastTranscript,
    openScratchpad,
    voiceCommand,
    pasteLastTranscript,
    dictateToSlack,
    dictateToEmail,
    dictateToCalendar,
};

// Every action, in this order.
inline constexpr std::array<GlobalShortcutAction, 7> allGlobalShortcutActions {
    GlobalShortcutAction::copyLastTranscript, GlobalShortcutAction::openScratchpad, GlobalShortcutAction::voiceCommand,
    GlobalShortcutAction::pasteLastTranscript, GlobalShortcutAction::dictateToSlack,
    GlobalShortcutAction::dictateToEmail, GlobalShortcutAction::dictateToCalendar
};

// 2 to 8, in case order.
std::uint32_t rawValue(GlobalShortcutAction action);
std::optional<GlobalShortcutAction> globalShortcutActionFromRaw(std::uint32_t raw);

// ⌃⌥C, ⌃⌥S, ⌃⌥K, ⌃⌥V for the first four; nothing for the destinations.
std::vector<GlobalShortcut> defaultShortcuts(GlobalShortcutAction action);

} // namespace lumora
