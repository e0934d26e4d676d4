#include "app/LumoraModel.hpp"
#include "platform/log/Logger.hpp"
#include "runtime/MainExecutor.hpp"

namespace lumora {

void LumoraModel::copyTranscriptToPasteboard()
{
    mainExecutor().assertCurrent();
    // No pasteboard stand-in exists yet: report it instead of claiming a copy.
    static Logger const logger("com.orvalin.desktop", "Insertion");
    logger.notice("Copy of the transcript skipped: no pasteboard is available in this build");
}

} // namespace lumora
