#pragma once

#include <functional>

#include "platform/ui/View.hpp"

namespace lumora {

// Two groups of controls on one line, the leading one first, or stacked when the line does not fit the width
// offered. Each builder runs once for each arrangement every time the body is evaluated.
struct AdaptiveActionLine {
    std::function<ui::View()> leading;
    std::function<ui::View()> trailing;

    ui::View body() const;
};

} // namespace lumora
