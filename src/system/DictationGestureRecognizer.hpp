#pragma once

#include <optional>
#include <variant>

namespace lumora {

// Tells a hold (push to talk), a single short tap and a double tap (hands-free until the next press) apart from the
// presses and releases of one dictation trigger. Times are seconds of system uptime; a plain value without timers,
// the double-tap window is judged at the next press. A new value is idle.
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

    enum class Outcome { start, stop, cancel, startHandsFree };

    // A press released at least this long after it began is a hold; both bounds below are inclusive.
    static constexpr double holdThresholdSeconds = 0.25;
    // A press at most this long after a tap's release completes a double tap.
    static constexpr double doubleTapWindowSeconds = 0.4;

    State state = Idle {};

    std::optional<Outcome> press(double at);
    std::optional<Outcome> release(double at);

    friend bool operator==(DictationGestureRecognizer const&, DictationGestureRecognizer const&) = default;
};

} // namespace lumora
