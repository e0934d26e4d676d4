#pragma once

#include <functional>
#include <string>

#include "platform/ui/View.hpp"

namespace lumora::components {

// The confirmed delete control of the resource rows: a dialog titled around `title` with the message of
// `messageKey`; `onDelete` runs only on its confirm button "Supprimer".
ui::View deleteControl(std::string const& title, char const* messageKey, std::function<void()> const& onDelete);
// The resource's name above a secondary line.
ui::View resourceNames(std::string const& title, std::string const& line);
// The row's symbol in the accent colour, in a frame 26 wide.
ui::View leadingSymbol(std::string const& symbol);

} // namespace lumora::components
