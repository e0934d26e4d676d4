/*
 * Starts the model's application tracker and restarts its function key trigger, on the main
 * executor; either object may be absent. A restart also records whether the trigger is available.
 */
#include "app/LumoraModel.hpp"
#include "library/OnboardingState.hpp"
#include "runtime/MainExecutor.hpp"
#include "system/ExternalApplicationTracker.hpp"
#include "system/FunctionKeyDictationTrigger.hpp"

namespace lumora {

void LumoraModel::startApplicationTracking()
{
    mainExecutor().assertCurrent();
    if (applicationTracker) {
        applicationTracker->start();
    }
}

void LumoraModel::restartFunctionKeyTrigger()
{
    mainExecutor().assertCurrent();
    if (!functionKeyTrigger) {
        onboarding().functionKeyAvailable = false;
        return;
    }
    functionKeyTrigger->stop();
    // Without the Accessibility grant, && skips start(): the trigger stays stopped and counts as
    // unavailable.
    onboarding().functionKeyAvailable = *onboarding().accessibilityGranted && functionKeyTrigger->start();
}

} // namespace lumora
