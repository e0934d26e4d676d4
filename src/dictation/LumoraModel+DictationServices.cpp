#include "app/LumoraModel.hpp"

#include "app/LocalizedCatalogStore.hpp"
#include "dictation/DictationRecoveryNotifier.hpp"
#include "runtime/MainExecutor.hpp"

namespace lumora {

// --- Notifications --------------------------------------------------------------------------------

void LumoraModel::installNotificationActions()
{
    mainExecutor().assertCurrent();
    if (!recoveryNotifier) {
        return;
    }
    recoveryNotifier->actionHandler
        = [self = std::weak_ptr(notificationSelf_)](DictationRecoveryAction action, std::optional<UUID> transcriptID) {
              if (auto const model = self.lock()) {
                  (*model)->handleNotificationAction(action, transcriptID);
              }
          };
    recoveryNotifier->registerCategories(
        LocalizedCatalog::text("app.action.newDictation", uiLanguageCode(), LocalizedCatalogStore::shared().catalog()));
}

void LumoraModel::handleNotificationAction(DictationRecoveryAction action, std::optional<UUID> transcriptID)
{
    mainExecutor().assertCurrent();
    if (action == DictationRecoveryAction::startNewDictation) {
        if (activateApplication) {
            activateApplication();
        }
        startDictation(false);
        return;
    }
    if (transcriptID) {
        recoverFailedDictation(*transcriptID);
        return;
    }
    selectedSection = Section::home;
    if (activateApplication) {
        activateApplication();
    }
}

} // namespace lumora
