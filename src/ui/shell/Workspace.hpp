#pragma once

#include <string>

#include "platform/ui/AppStorage.hpp"
#include "platform/ui/View.hpp"

namespace lumora {

// The page area of the main window: the home page for home, every other section through FreeWorkspace; either
// takes all the room offered. Each section's page is made anew when the section changes, so a page keeps nothing
// across a switch but what the model or the user defaults hold. The model comes from the environment.
// Comparable, so that the measuring background the window puts on it is looked at after each layout.
struct Workspace {
    ui::View body() const;
    friend bool operator==(Workspace const&, Workspace const&) = default;
};

// One page per section other than home (never drawn for home).
struct FreeWorkspace {
    ui::View body() const;
};

} // namespace lumora
