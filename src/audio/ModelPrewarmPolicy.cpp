/*
 * Decides from its arguments alone whether to warm the engines, and names the triggers; it keeps
 * no state between calls.
 */
#include "audio/ModelPrewarmPolicy.hpp"

namespace lumora {

std::string_view ModelPrewarmPolicy::name(PrewarmTrigger trigger)
{
    switch (trigger) {
    case PrewarmTrigger::modelInstalled:
        return "modelInstalled";
    case PrewarmTrigger::systemDidWake:
        return "systemDidWake";
    case PrewarmTrigger::dictationEnded:
        return "dictationEnded";
    case PrewarmTrigger::appLaunched:
        return "appLaunched";
    }
    // Reached only by a value outside the enumerators, such as one made by a cast.
    return "unknown";
}

bool ModelPrewarmPolicy::shouldPrewarm(bool isRecording, bool hasInstalledLocalEngine,
    std::optional<std::chrono::nanoseconds> lastPrewarm, std::chrono::nanoseconds now)
{
    if (isRecording || !hasInstalledLocalEngine) {
        return false;
    }
    // Exactly 300 seconds since the last prewarm is enough; 299 is not.
    return !lastPrewarm || now - *lastPrewarm >= minimumInterval;
}

} // namespace lumora
