/*
 * Reads the layout plan while drawing, so the groups are packed by the plan in force, and lets the
 * frame take the full width.
 */
#include "ui/pages/settings/SettingsColumns.hpp"

#include <memory>

#include "platform/ui/Views.hpp"
#include "ui/pages/settings/SettingsColumnsLayout.hpp"

namespace lumora {

ui::View SettingsColumns::body() const
{
    auto const plan = ui::environment(settingsLayoutPlan);
    ui::Frame centred;
    centred.maxWidth = ui::kInfinity;
    return ui::customLayout(std::make_shared<SettingsColumnsLayout>(plan), content).frame(centred);
}

} // namespace lumora
