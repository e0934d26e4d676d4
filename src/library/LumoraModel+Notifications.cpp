// The notification switches of the model. Main actor only.
#include "app/LumoraModel.hpp"

#include "app/LocalizedCatalogStore.hpp"
#include "library/OnboardingState.hpp"
#include "platform/defaults/UserDefaults.hpp"
#include "platform/notifications/UserNotificationCenter.hpp"
#include "runtime/MainExecutor.hpp"

namespace lumora {
namespace {

void storeCategory(LumoraModel& model, NotificationCategory category, bool enabled)
{
    auto entries = *model.notificationCategoriesEnabled;
    entries[category] = enabled;
    model.notificationCategoriesEnabled = std::move(entries);
    model.defaults().set(enabledKey(category), enabled);
}

void refuse(LumoraModel& model, NotificationCategory category)
{
    storeCategory(model, category, false);
    model.authorizationMessage = localizedText("settings.notifications.refused", uiLanguageCode());
}

} // namespace

void OnboardingState::setNotificationCategory(NotificationCategory category, bool enabled)
{
    model_.mainExecutor().assertCurrent();
    storeCategory(model_, category, enabled);
    if (!enabled) {
        return;
    }
    // Both answers come at a later turn of the main actor, and never reach a model that is gone: the answer may
    // come after every page closed.
    std::weak_ptr<int> alive = permissionWatchToken;
    auto& model = model_;
    if (!runsFromApplicationBundle || !userNotifications) {
        model_.mainExecutor().post([&model, alive, category] {
            if (!alive.expired()) {
                refuse(model, category);
            }
        });
        return;
    }
    userNotifications->requestAuthorization({ true, true }, [&model, alive, category](bool granted) {
        if (!granted && !alive.expired()) {
            refuse(model, category);
        }
    });
}

} // namespace lumora
