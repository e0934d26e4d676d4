#pragma once

#include "platform/ui/View.hpp"

namespace lumora {

// How the dictation shortcut behaves (one choice per mode), the extra mouse button trigger with its button number,
// and, while Accessibility is missing, the callout that asks for it. Reads the model from the environment. Main
// actor.
struct SettingsTriggerGroup {
    ui::View body() const;
    friend bool operator==(SettingsTriggerGroup const&, SettingsTriggerGroup const&) = default;
};

} // namespace lumora
