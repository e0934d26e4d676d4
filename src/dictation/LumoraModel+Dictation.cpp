#include "app/LumoraModel.hpp"
#include "platform/log/Logger.hpp"
#include "runtime/MainExecutor.hpp"

namespace lumora {

void LumoraModel::handleDictationTrigger(bool fromShortcut)
{
    mainExecutor().assertCurrent();
    // The dictation session has not landed in this build: say so rather than pretend to record.
    static Logger const logger("com.orvalin.desktop", "Dictation");
    logger.notice(fromShortcut ? "Dictation trigger (shortcut) ignored: dictation is not available in this build"
                               : "Dictation trigger ignored: dictation is not available in this build");
}

} // namespace lumora
