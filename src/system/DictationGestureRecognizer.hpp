#pragma once

#include <variant>

namespace lumora {

// Press, tap and double-tap state of a dictation trigger. Times are seconds of system uptime.
// Feeding presses and releases comes with the trigger work; a new value is idle.
struct DictationGestureRecognizer {
    struct Pressed {
        double at = 0;
        friend bool operator==(Pressed const&, Pressed const&) = default;
    };
    struct AwaitingSecondTap {
        double releasedAt = 0;
        friend bool operator==(AwaitingSecondTap const&, AwaitingSecondTap const&) = default;
    };
    struct Idle {
        friend bool operator==(Idle const&, Idle const&) = default;
    };
    struct HandsFreeHeld {
        friend bool operator==(HandsFreeHeld const&, HandsFreeHeld const&) = default;
    };
    struct HandsFree {
        friend bool operator==(HandsFree const&, HandsFree const&) = default;
    };
    using State = std::variant<Pressed, AwaitingSecondTap, Idle, HandsFreeHeld, HandsFree>;

    State state = Idle {};

    friend bool operator==(DictationGestureRecognizer const&, DictationGestureRecognizer const&) = default;
};

} // namespace lumora
