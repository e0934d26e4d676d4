#pragma once

#include <optional>
#include <string>

#include "platform/ui/View.hpp"
#include "ui/shell/Section.hpp"

namespace lumora {

// The sidebar's rows for the two sections of no group, diagnostics then settings, under a rule and, expanded, the
// "tools" heading. Takes the model and the reduce-motion setting from the environment.
struct SidebarToolsBlock {
    bool compact = false;

    ui::View body() const;
    friend bool operator==(SidebarToolsBlock const&, SidebarToolsBlock const&) = default;
};

// The shortcut glyphs a tool row shows: "⌘," for settings, none for diagnostics.
std::optional<std::string> toolShortcutGlyphs(Section section);

} // namespace lumora
