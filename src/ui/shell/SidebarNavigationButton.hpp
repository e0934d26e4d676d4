#pragma once

#include <optional>
#include <string>

#include "platform/ui/State.hpp"
#include "platform/ui/View.hpp"
#include "ui/shell/Section.hpp"

namespace lumora {

// One section of the sidebar's navigation list, which a press selects on the model of the environment: its symbol,
// and in the expanded form a selection bar, its title and its Command-digit hint.
struct SidebarNavigationButton {
    Section section = Section::home;
    bool selected = false;
    bool compact = false;
    std::optional<std::string> shortcut; // the digit typed with Command; the hint only, the menu binds it
    ui::State<bool> hovering = false;

    ui::View body() const;
    // The hover state belongs to the button's place, so only what it is given counts: a switch of section draws
    // again only the two buttons whose selection changed.
    friend bool operator==(SidebarNavigationButton const& a, SidebarNavigationButton const& b)
    {
        return a.section == b.section && a.selected == b.selected && a.compact == b.compact && a.shortcut == b.shortcut;
    }
};

// The background of a navigation button: the inset fill when selected expanded, an accent tint when selected
// compact, a faint wash under the pointer, else nothing.
ui::Color navigationButtonFill(bool selected, bool compact, bool hovering, ui::ColorScheme scheme);

} // namespace lumora
