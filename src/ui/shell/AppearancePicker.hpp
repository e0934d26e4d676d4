#pragma once

#include <string_view>

#include "app/AppearanceMode.hpp"
#include "platform/ui/View.hpp"

namespace lumora {

// The three appearances (system, day, dark) as buttons in a row, stacked in the compact form; the current one is
// marked by its background only. Takes the model from the environment.
struct AppearancePicker {
    bool compact = false;

    ui::View body() const;
    friend bool operator==(AppearancePicker const&, AppearancePicker const&) = default;
};

std::string_view symbolName(AppearanceMode mode);
// "settings.theme.system", "settings.theme.day" or "settings.theme.dark".
std::string_view titleKey(AppearanceMode mode);

} // namespace lumora
