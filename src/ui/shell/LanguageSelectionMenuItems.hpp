#pragma once

#include "platform/ui/View.hpp"

namespace lumora {

// The items of the spoken-language menu: the system's language, a divider, then every named language; choosing one
// sets the environment's LumoraModel `languageMode`, and the chosen item is announced as selected.
struct LanguageSelectionMenuItems {
    ui::View body() const;
};

} // namespace lumora
