#include "system/DictationActivationPolicy.hpp"

namespace lumora {

std::optional<DictationActivationPolicy::Action> DictationActivationPolicy::press(
    ShortcutMode mode, bool isRecording, bool fromTrigger)
{
    if (mode == ShortcutMode::hold && fromTrigger) {
        return isRecording ? std::nullopt : std::optional(Action::start);
    }
    return isRecording ? Action::stop : Action::start;
}

std::optional<DictationActivationPolicy::Action> DictationActivationPolicy::release(ShortcutMode mode, bool isRecording)
{
    if (mode == ShortcutMode::hold && isRecording) {
        return Action::stop;
    }
    return std::nullopt;
}

} // namespace lumora
