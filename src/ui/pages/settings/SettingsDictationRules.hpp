#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/ShortcutMode.hpp"
#include "audio/AudioInputDevice.hpp"
#include "dictation/NotificationCategory.hpp"
#include "overlay/DictationOverlayStyle.hpp"

namespace lumora {

class LumoraModel;

// The rules of the dictation tab's groups, apart from their drawing.
namespace SettingsDictationRules {

// --- Dictation basics and local engines ---
// Press Enter, live insertion, translation and its language wait while a dictation records or a translation runs.
bool dictationLocked(LumoraModel const& model);
bool liveInsertionEditable(LumoraModel const& model);
// The overlay gallery's choice: the model's style, the overlay's (which stores it), then the library.
void chooseOverlayStyle(LumoraModel& model, DictationOverlayStyle style);
// Forgets the overlay's saved positions; nothing without an overlay.
void resetOverlayPosition(LumoraModel& model);
// A size chosen during a Whisper installation would be reported installed without being so: the size waits.
bool whisperVariantEditable(LumoraModel const& model);

// --- Notifications and trigger ---
// The category's entry when the model has one, else what the stored defaults say.
bool notificationShownOn(LumoraModel const& model, NotificationCategory category);
std::string notificationSwitchText(NotificationCategory category);
// The chosen mode, an idle gesture, then the managed configuration, the workspace policy and the library, also when
// the mode was already chosen.
void chooseShortcutMode(LumoraModel& model, ShortcutMode mode);
std::string shortcutModeTitle(ShortcutMode mode);
std::string shortcutModeDescription(ShortcutMode mode);
inline constexpr std::int64_t lowestMouseButton = 2;
inline constexpr std::int64_t highestMouseButton = 31;
// The number a person reads for a button index: one more than it.
std::string shownMouseButton(std::int64_t button);

// --- Microphone fallbacks ---
struct FallbackRow {
    std::int64_t index = 0; // position in the whole order, from 1
    AudioInputDevice device;
    friend bool operator==(FallbackRow const&, FallbackRow const&) = default;
};
// The order's entries after the first whose device is connected, in the order's order.
std::vector<FallbackRow> fallbackRows(
    std::vector<std::string> const& order, std::vector<AudioInputDevice> const& devices);
// The first fallback never moves into the primary place from here; the last entry never moves down.
bool canMoveUp(std::int64_t index);
bool canMoveDown(std::int64_t index, std::size_t orderCount);

} // namespace SettingsDictationRules

} // namespace lumora
