// Error events of the local usage log. Main actor.
#include "app/LumoraModel.hpp"

#include "runtime/MainExecutor.hpp"

namespace lumora {

void LumoraModel::recordErrorEvent(ErrorEventCategory category)
{
    mainExecutor().assertCurrent();
    // Unlike milestones, every error is appended; errors are never uploaded, so nothing is scheduled.
    usageStore.append(LocalUsageEvent::make(
        LocalUsageEvent::Kind::error, mainExecutor().clock().now(), std::string(rawValue(category))));
}

} // namespace lumora
