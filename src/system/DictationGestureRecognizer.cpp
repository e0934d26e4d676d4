#include "system/DictationGestureRecognizer.hpp"

namespace lumora {

std::optional<DictationGestureRecognizer::Outcome> DictationGestureRecognizer::press(double at)
{
    if (std::holds_alternative<Idle>(state)) {
        state = Pressed { at };
        return Outcome::start;
    }
    if (auto const* awaiting = std::get_if<AwaitingSecondTap>(&state)) {
        // A NaN difference fails the comparison: outside the window.
        if (at - awaiting->releasedAt <= doubleTapWindowSeconds) {
            state = HandsFreeHeld {};
            return Outcome::startHandsFree;
        }
        state = Pressed { at };
        return Outcome::start;
    }
    if (std::holds_alternative<HandsFree>(state)) {
        state = Idle {};
        return Outcome::stop;
    }
    return std::nullopt; // pressed or handsFreeHeld: a repeat or a second trigger
}

std::optional<DictationGestureRecognizer::Outcome> DictationGestureRecognizer::release(double at)
{
    if (auto const* pressed = std::get_if<Pressed>(&state)) {
        if (at - pressed->at >= holdThresholdSeconds) {
            state = Idle {};
            return Outcome::stop;
        }
        state = AwaitingSecondTap { at };
        return Outcome::cancel;
    }
    if (std::holds_alternative<HandsFreeHeld>(state)) {
        state = HandsFree {};
    }
    return std::nullopt;
}

} // namespace lumora
