#pragma once

#include <string>

#include "platform/ui/State.hpp"
#include "platform/ui/View.hpp"

namespace lumora {

// The search box of the list pages: a magnifying glass, a plain field written on every keystroke, and a clear
// button while the text is not empty. At most 380 points wide, 40 high.
struct SearchField {
    ui::Binding<std::string> text;
    std::string prompt;

    ui::View body() const;
};

} // namespace lumora
