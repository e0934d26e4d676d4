#include "system/UpdateController.hpp"

#include "platform/log/Logger.hpp"

namespace lumora {

void UpdateController::checkForUpdates()
{
    static Logger const logger("com.orvalin.desktop", "Updates");
    if (!*canCheckForUpdates) {
        logger.notice("Check for updates refused: no software-update service on this platform");
    }
}

} // namespace lumora
