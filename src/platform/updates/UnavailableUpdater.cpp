#include "platform/updates/UnavailableUpdater.hpp"

#include "platform/log/Logger.hpp"

namespace lumora::updates {

UnavailableUpdater::UnavailableUpdater(bool start)
    : started_(start)
{
}

Observation UnavailableUpdater::observeCanCheckForUpdates(std::function<void()>)
{
    // The value never changes, so there is nothing to call.
    return Observation();
}

void UnavailableUpdater::checkForUpdates()
{
    static Logger const logger("com.orvalin.desktop", "Updates");
    logger.notice("Check for updates refused: no software-update service on this platform");
}

} // namespace lumora::updates
