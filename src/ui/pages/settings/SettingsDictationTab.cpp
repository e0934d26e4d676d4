/*
 * Hands four self-contained groups to the shared column layout and passes them no data.
 */
#include "ui/pages/settings/SettingsDictationTab.hpp"

#include "ui/pages/settings/DictationBasicsPanel.hpp"
#include "ui/pages/settings/MicrophoneFallbackPanel.hpp"
#include "ui/pages/settings/SettingsColumns.hpp"
#include "ui/pages/settings/SettingsNotificationsGroup.hpp"
#include "ui/pages/settings/SettingsTriggerGroup.hpp"

namespace lumora {

ui::View SettingsDictationTab::body() const
{
    // The order here is the order of packing: each group is placed after those before it, so
    // swapping two can move others to a different column.
    return ui::View(SettingsColumns { { ui::View(DictationBasicsPanel {}).id("settings-dictation-basics"),
                        ui::View(MicrophoneFallbackPanel {}).id("settings-dictation-microphones"),
                        ui::View(SettingsNotificationsGroup {}).id("settings-dictation-notifications"),
                        ui::View(SettingsTriggerGroup {}).id("settings-dictation-trigger") } })
        .id("settings-dictation");
}

} // namespace lumora
