#pragma once

#include <string>

#include "platform/ui/AppStorage.hpp"
#include "platform/ui/View.hpp"

namespace lumora {

// The page area of the main window: the home page for home, every other section through FreeWorkspace; either
// takes all the room offered. Each section's page is made anew when the section changes, so a page keeps nothing
// across a switch but what the model or the user defaults hold. The model comes from the environment.
struct Workspace {
    ui::View body() const;
};

// One page per section other than home (never drawn for home).
struct FreeWorkspace {
    ui::View body() const;
};

} // namespace lumora
