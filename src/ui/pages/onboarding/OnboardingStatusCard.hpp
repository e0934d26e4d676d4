#pragma once

#include <optional>
#include <string>

#include "platform/ui/View.hpp"

namespace lumora {

// The state of a first-run step, with the control the page puts beside it (below it when the width is short).
struct OnboardingStatusCard {
    enum class Tone { neutral, action, done };

    std::string symbol;
    Tone tone = Tone::neutral;
    std::string title;
    std::string detail;
    std::optional<std::string> secondary; // a third, highlighted line; an empty one still takes its line
    ui::View accessory;

    ui::View body() const;
};

// The key of what a tone says to a screen reader; `action` and `neutral` look the same and differ only here.
char const* accessibilityValueKey(OnboardingStatusCard::Tone tone);

} // namespace lumora
