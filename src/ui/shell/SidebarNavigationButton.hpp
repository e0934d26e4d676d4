#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/ui/State.hpp"
#include "platform/ui/View.hpp"
#include "ui/shell/Section.hpp"

namespace lumora {

// One section of the sidebar's navigation list: its symbol, and in the expanded form a selection bar, its title and
// its Command-digit hint.
struct SidebarNavigationButton {
    Section section = Section::home;
    bool selected = false;
    bool compact = false;
    std::optional<std::string> shortcut; // the digit typed with Command; the hint only, the menu binds it
    std::function<void()> action;
    ui::State<bool> hovering = false;

    ui::View body() const;
};

// The background of a navigation button: the inset fill when selected expanded, an accent tint when selected
// compact, a faint wash under the pointer, else nothing.
ui::Color navigationButtonFill(bool selected, bool compact, bool hovering, ui::ColorScheme scheme);

} // namespace lumora
