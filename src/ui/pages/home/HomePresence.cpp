/*
 * Reduces the model's dictation state to one of four kinds and gives its localized line. The
 * constructor reads the model once, so a value is a snapshot and must be built again after a
 * change.
 */
#include "ui/pages/home/HomePresence.hpp"

#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "dictation/DictationState.hpp"

namespace lumora {

HomePresence::HomePresence(LumoraModel& model)
{
    // A running or finalizing dictation is tested before the blocker, so a blocker that appears
    // meanwhile does not replace its line.
    if (*model.dictation().isRecording)
        kind = Kind::listening;
    else if (*model.dictation().dictationStatus == DictationStatus::phase(DictationStatus::Phase::finalizing))
        kind = Kind::finalizing;
    else if (!model.dictationBlocker())
        kind = Kind::ready;
    else
        kind = Kind::needsAction;
}

std::string HomePresence::text() const
{
    char const* key = "home.presence.ready";
    switch (kind) {
    case Kind::ready:
        break;
    case Kind::listening:
        key = "home.presence.listening";
        break;
    case Kind::finalizing:
        key = "home.presence.finalizing";
        break;
    case Kind::needsAction:
        key = "home.presence.needsAction";
        break;
    }
    return localizedText(key, uiLanguageCode());
}

} // namespace lumora
