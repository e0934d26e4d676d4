#pragma once

#include <string>

#include "platform/ui/View.hpp"

namespace lumora {

// One point of a first-run page: a symbol, a one-line title and its explanation, read as one element.
struct OnboardingBullet {
    std::string symbol;
    std::string title;
    std::string detail;

    ui::View body() const;
    friend bool operator==(OnboardingBullet const&, OnboardingBullet const&) = default;
};

} // namespace lumora
