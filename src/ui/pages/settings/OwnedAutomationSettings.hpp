#pragma once

#include <memory>

namespace lumora {

class AutomationSettingsModel;
class LumoraModel;

// The automation object one settings view owns: made by the model the first time the view needs it (not when the
// view value is built) and kept for as long as the view keeps its identity. Main actor.
class OwnedAutomationSettings {
public:
    // None when the model makes none (a process without shortcuts).
    std::shared_ptr<AutomationSettingsModel> const& get(LumoraModel& model);

private:
    bool made_ = false;
    std::shared_ptr<AutomationSettingsModel> object_;
};

} // namespace lumora
