#pragma once

#include <functional>
#include <string>

#include "platform/ui/View.hpp"

namespace lumora {

// One item of a settings group, made by `make` in its own body: the model values it reads there follow it alone,
// and while `key` is unchanged it compares equal, so a group that runs again for another item keeps its nodes.
// `key` holds whatever `make` takes from outside the model (the group's view state); the rest it reads itself.
struct SettingsKeptItem {
    std::string key;
    std::function<ui::View()> make;

    ui::View body() const { return make(); }
    friend bool operator==(SettingsKeptItem const& a, SettingsKeptItem const& b) { return a.key == b.key; }
};

} // namespace lumora
