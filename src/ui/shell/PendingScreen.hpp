#pragma once

#include <string>

#include "platform/ui/View.hpp"

namespace lumora {

// A screen of the main window's gate whose own screen is still to come (the first-run flow, the sign-in): its
// title over the canvas and a line saying it is to come. Nothing on it pretends to work.
struct PendingScreen {
    std::string titleKey;

    ui::View body() const;
};

} // namespace lumora
