/*
 * Builds a group with one switch for each notification category. A switch keeps no state of its
 * own: it reads its position through the dictation rules and hands a change to the onboarding
 * state. The group is searched by its own title and subtitle, so the switch titles do not count.
 */
#include "ui/pages/settings/SettingsNotificationsGroup.hpp"

#include <memory>
#include <string>
#include <vector>

#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "library/OnboardingState.hpp"
#include "platform/ui/Views.hpp"
#include "ui/components/SettingRow.hpp"
#include "ui/pages/settings/SettingsDictationRules.hpp"
#include "ui/pages/settings/SettingsGroup.hpp"

namespace lumora {

ui::View SettingsNotificationsGroup::body() const
{
    auto model = ui::environmentObject<LumoraModel>();
    auto const language = uiLanguageCode();
    auto const detail = localizedText("settings.notifications.categoryDetail.macos", language);
    std::vector<ui::View> rows;
    for (auto const category : allNotificationCategories()) {
        auto const title = SettingsDictationRules::notificationSwitchText(category);
        // The getter asks the model on each call instead of holding a value from when the row was
        // made. The category is captured by value because the loop variable is gone by then.
        ui::Binding<bool> isOn(
            [model, category] { return SettingsDictationRules::notificationShownOn(*model, category); },
            [model, category](bool on) { model->onboarding().setNotificationCategory(category, on); });
        // The id comes from the raw value and not from the title, so it stays the same in another
        // language.
        auto const control
            = ui::toggle(title, isOn).accessibilityLabel(title).id("notification-" + std::string(rawValue(category)));
        rows.push_back(SettingRow { title, std::nullopt, detail, true, control });
    }
    SettingsGroup group;
    group.title = localizedText("settings.notifications.title", language);
    group.subtitle = localizedText("settings.notifications.subtitle.macos", language);
    group.spacing = 12;
    group.content = std::move(rows);
    return group;
}

} // namespace lumora
