#pragma once

#include "platform/ui/View.hpp"

namespace lumora {

// The dictation tab's groups in the page's columns: the dictation basics, the microphone fallbacks, the
// notifications and the trigger. Main actor.
struct SettingsDictationTab {
    ui::View body() const;
    friend bool operator==(SettingsDictationTab const&, SettingsDictationTab const&) = default;
};

} // namespace lumora
