#include "ui/pages/settings/SettingsSectionsColumn.hpp"

#include "app/LocalizedCatalogStore.hpp"
#include "platform/ui/Views.hpp"
#include "ui/pages/settings/SettingsAutomationSection.hpp"
#include "ui/pages/settings/SettingsColumns.hpp"
#include "ui/pages/settings/SettingsDictationTab.hpp"
#include "ui/pages/settings/SettingsSearchState.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {

ui::View SettingsSectionsColumn::body() const
{
    if (tab == SettingsTab::dictation)
        return SettingsDictationTab {};
    if (tab == SettingsTab::automation)
        return SettingsColumns { { SettingsAutomationSection {} } };
    return SettingsPendingLine { tab };
}

ui::View SettingsPendingLine::body() const
{
    // A line with nothing to match: a search leaves it out rather than show it under every tab.
    if (settingsSearchRuns())
        return ui::emptyView();
    return ui::text(localizedText("settings.pending", uiLanguageCode()))
        .font(ui::Font::system(12))
        .foreground(DesignSystem::secondaryText.resolved())
        .id("settings-pending-" + std::string(rawValue(tab)));
}

} // namespace lumora
