#include "ui/pages/onboarding/PermissionGuideDemo.hpp"

#include <algorithm>
#include <cmath>

namespace lumora {

namespace {

// The click lands half way through toggling: the cursor is down before, the switch on after.
constexpr double kClickSeconds = 0.225;
// A sum that falls this short of a phase's length ends it, so that steps of 0.05 s add up to whole phases.
constexpr double kTolerance = 1e-9;

PermissionGuideDemo::Phase next(PermissionGuideDemo::Phase phase)
{
    switch (phase) {
    case PermissionGuideDemo::Phase::pointing:
        return PermissionGuideDemo::Phase::toggling;
    case PermissionGuideDemo::Phase::toggling:
        return PermissionGuideDemo::Phase::done;
    case PermissionGuideDemo::Phase::done:
        break;
    }
    return PermissionGuideDemo::Phase::pointing;
}

} // namespace

PermissionGuideDemo const PermissionGuideDemo::resting { Phase::done, 1.7 };

double PermissionGuideDemo::lengthSeconds(Phase phase)
{
    switch (phase) {
    case Phase::pointing:
        return 1.1;
    case Phase::toggling:
        return 0.45;
    case Phase::done:
        break;
    }
    return 1.7;
}

void PermissionGuideDemo::advance(double bySeconds)
{
    if (!std::isfinite(bySeconds) || bySeconds < 0)
        return;
    // A whole loop comes back to the same moment.
    phaseElapsed += bySeconds >= loopSeconds ? std::fmod(bySeconds, loopSeconds) : bySeconds;
    while (phaseElapsed + kTolerance >= lengthSeconds(phase)) {
        phaseElapsed = std::max(0.0, phaseElapsed - lengthSeconds(phase));
        phase = next(phase);
    }
}

bool PermissionGuideDemo::switchOn() const
{
    return (phase == Phase::toggling && phaseElapsed >= kClickSeconds) || phase == Phase::done;
}

bool PermissionGuideDemo::cursorPressed() const { return phase == Phase::toggling && phaseElapsed < kClickSeconds; }

ui::Point PermissionGuideDemo::cursorOffset() const
{
    double const travel = phase == Phase::pointing ? std::max(0.0, 1 - phaseElapsed / lengthSeconds(phase)) : 0;
    return { 16 - 52 * travel, 12 - 12 * travel };
}

} // namespace lumora
