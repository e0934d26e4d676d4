/*
 * Holds the decisions and follow-up steps behind the general tab's rows. Menu contents and texts
 * are computed from their arguments, while the changing functions work on the model they are
 * given. Settings that a policy can overrule share one follow-up, which the dictation tab's
 * shortcut mode uses as well.
 */
#include "ui/pages/settings/SettingsGeneralRules.hpp"

#include <algorithm>

#include "account/AccountState.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "audio/CaptureState.hpp"
#include "dictation/DictationState.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "platform/defaults/UserDefaults.hpp"
#include "teams/TeamPolicy.hpp"

namespace lumora::SettingsGeneralRules {

std::string spokenLanguageValue(LanguageMode mode) { return languageName(mode); }

std::vector<ASRProviderPreference> engineMenuItems(TeamPolicy const& policy)
{
    std::vector<ASRProviderPreference> items { ASRProviderPreference::localOnly, ASRProviderPreference::automatic };
    if (!policy.disableCloudTranscription)
        items.push_back(ASRProviderPreference::cloudOnly);
    return items;
}

std::string engineLabel(ASRProviderPreference preference)
{
    switch (preference) {
    case ASRProviderPreference::localOnly:
        return localizedText("settings.engine.localOnly", uiLanguageCode());
    case ASRProviderPreference::automatic:
        return localizedText("settings.engine.cloudThenLocal", uiLanguageCode());
    case ASRProviderPreference::cloudOnly:
        return localizedText("settings.engine.cloudOnly", uiLanguageCode());
    }
    return {};
}

void chooseMicrophone(LumoraModel& model, std::string const& id)
{
    auto order = *model.capture().microphoneOrder;
    if (order.empty() || order.front() == id)
        return;
    auto const found = std::find(order.begin(), order.end(), id);
    if (found == order.end())
        return;
    // Only the entries up to the chosen one shift, and the others keep their relative order:
    // choosing C in A, B, C, D gives C, A, B, D.
    std::rotate(order.begin(), found, found + 1);
    // The changed order is a local copy, so it has to be stored before the refresh; the model's
    // own order is not assigned here.
    model.defaults().set("orvalin.microphone-priority", order);
    model.capture().refreshMicrophones();
}

// The save comes last, so that it follows whatever the managed configuration and the team policy
// have changed.
void settingsFollowUp(LumoraModel& model)
{
    model.applyManagedConfiguration();
    model.account().enforceTeamPolicy();
    model.library().saveLibrary();
}

// All four states must be off: automatic insertion stays fixed while live insertion or translation
// is switched on, and also during a recording or a running translation.
bool autoInsertEditable(LumoraModel const& model)
{
    return !*model.insertion().liveInsertionEnabled && !*model.insertion().translationEnabled
        && !*model.dictation().isRecording && !*model.insertion().isTranslating;
}

} // namespace lumora::SettingsGeneralRules
