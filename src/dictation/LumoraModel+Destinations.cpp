// Dictation destinations: a dictation sent to Slack, an e-mail draft or a calendar event. Main actor only.
#include "app/LumoraModel.hpp"

#include "runtime/MainExecutor.hpp"

namespace lumora {

void LumoraModel::startDictation(DictationDestination to)
{
    mainExecutor().assertCurrent();
    pendingDictationDestination = to;
    startDictation(false);
    if (authorizationMessage.get() || std::holds_alternative<DictationStatus::Failed>(dictationStatus.get().value)) {
        pendingDictationDestination.reset();
    }
}

} // namespace lumora
