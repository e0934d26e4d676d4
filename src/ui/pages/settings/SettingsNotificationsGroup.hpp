#pragma once

#include "platform/ui/View.hpp"

namespace lumora {

// One switch per kind of notification, each showing the model's entry or, without one, the stored default; turning
// one on asks for leave to notify through the model. Reads the model from the environment. Main actor.
struct SettingsNotificationsGroup {
    ui::View body() const;
    friend bool operator==(SettingsNotificationsGroup const&, SettingsNotificationsGroup const&) = default;
};

} // namespace lumora
