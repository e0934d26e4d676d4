#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/View.hpp"

namespace lumora::shell {

// A text of the catalog in the interface language, with its "%@" arguments filled in order.
std::string tr(std::string_view key, std::vector<std::string> const& arguments = {});
// The tooltip of a control with a keyboard shortcut: its label, then the shortcut's glyphs.
std::string shortcutHelp(std::string const& label, std::string const& glyphs);
// A group heading of the sidebar: upper case, small and bold, spaced out, a header for screen readers.
ui::View sidebarHeading(std::string const& title);
// A 1-point horizontal rule in the hairline colour at `opacity`, silent for screen readers.
ui::View hairlineRule(double opacity);
// A section's face in the sidebar: its symbol, and in the expanded form its title and shortcut glyphs.
ui::View sectionFace(std::string_view symbol, std::string const& title, bool selected, bool compact,
    std::optional<std::string> const& glyphs);
// What a selection change animates with: an ease-out of 0.22 s, or nothing under reduced motion.
ui::View navigationAnimated(ui::View view, bool reduceMotion);

} // namespace lumora::shell
