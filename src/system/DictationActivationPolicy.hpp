#pragma once

#include <optional>

#include "app/ShortcutMode.hpp"

namespace lumora {

// What a trigger's press or release decides in the two simple shortcut modes (toggle and hold); the third mode goes
// through DictationGestureRecognizer.
struct DictationActivationPolicy {
    enum class Action { start, stop };

    // Toggle: stop while recording, else start. Hold: start, unless recording (ignored). A press that does not come
    // from a trigger (menu, button, intent) always follows the toggle rule.
    static std::optional<Action> press(ShortcutMode mode, bool isRecording, bool fromTrigger);
    // Hold: stop a recording dictation. Toggle: nothing.
    static std::optional<Action> release(ShortcutMode mode, bool isRecording);
};

} // namespace lumora
