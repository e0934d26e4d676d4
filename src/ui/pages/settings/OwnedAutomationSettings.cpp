/*
 * Asks the model for the automation object once and records the attempt separately, so a null
 * result is kept and not retried.
 */
#include "ui/pages/settings/OwnedAutomationSettings.hpp"

#include "app/LumoraModel.hpp"
#include "system/AutomationSettingsModel.hpp"

namespace lumora {

std::shared_ptr<AutomationSettingsModel> const& OwnedAutomationSettings::get(LumoraModel& model)
{
    if (!made_) {
        made_ = true;
        if (model.makeAutomationSettings)
            object_ = model.makeAutomationSettings();
    }
    return object_;
}

} // namespace lumora
