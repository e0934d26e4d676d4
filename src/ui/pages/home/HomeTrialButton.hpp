#pragma once

#include <string>

#include "platform/ui/View.hpp"

namespace lumora {

class LumoraModel;

// The press of every home record control (and of the failure banner's retry): the toggle-dictation command, so a
// recording dictation stops and otherwise one starts through the start gate, whose refusals the model reports.
void pressRecordControl(LumoraModel& model);

// What the record controls show for help and accessibility hint: why they are disabled, else the shortcut hint.
std::string recordControlHelp(LumoraModel& model);

// The instrument's record button: start, stop or finalizing, enabled only when ready or recording.
struct HomeTrialButton {
    ui::View body() const;
    friend bool operator==(HomeTrialButton const&, HomeTrialButton const&) = default;
};

} // namespace lumora
