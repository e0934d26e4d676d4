#pragma once

#include <functional>

#include "platform/ui/View.hpp"

namespace lumora {

// The main window's left column: brand and collapse button, the palette button, the sections in their groups, the
// tools block and the appearance picker. It draws the form, width and toggling the workspace gives it; the
// collapse button only runs `toggle`. Takes the model and the reduce-motion setting from the environment.
struct Sidebar {
    bool expanded = true;
    bool canToggle = true;
    double width = 236; // points
    std::function<void()> toggle;

    ui::View body() const;
};

} // namespace lumora
