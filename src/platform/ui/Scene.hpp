#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Geometry.hpp"
#include "platform/ui/View.hpp"

namespace lumora::ui {

// Scene descriptions handed to the SceneHost. Identifiers are plain names ([A-Za-z0-9._-]), unique per host.

// A kind of window the application opens by identifier; each window gets its own view graph, so its views start
// fresh every time one opens.
struct WindowGroup {
    std::string identifier;
    std::string title;
    View content;
    Size defaultSize { 800, 600 };
    std::optional<Size> minimumSize; // a window is never resized below it
};

// A panel: at most one window, opened and closed by identifier. Floating, non-activating panels show without
// taking the keyboard or activating the application.
struct PanelScene {
    std::string identifier;
    std::string title;
    View content;
    Size size { 400, 120 };
    bool floating = true;
    bool nonActivating = true;
};

// The application's item in the system menu bar: its label and the menu it opens. Both stay for the host's life.
struct MenuBarExtra {
    std::string title;
    View label;
    View menu; // the menu's items: buttons, toggles, pickers, dividers
};

// A menu of the application's menu bar, or the items the application adds to a standard one ("Édition").
// Items are buttons; those with a keyboard shortcut answer it in every window.
struct CommandMenu {
    std::string title;
    View items;
};

} // namespace lumora::ui
