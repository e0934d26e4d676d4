/*
 * Translates the system's authorisation answer into the status that the first-run flow shows, one
 * value to one value.
 */
#include "library/OnboardingPermissionStatus.hpp"

namespace lumora {

OnboardingPermissionStatus onboardingPermissionStatus(permissions::AuthorizationStatus status)
{
    switch (status) {
    case permissions::AuthorizationStatus::authorized:
        return OnboardingPermissionStatus::granted;
    case permissions::AuthorizationStatus::denied:
        return OnboardingPermissionStatus::denied;
    case permissions::AuthorizationStatus::restricted:
        return OnboardingPermissionStatus::restricted;
    // Shares the return after the switch, so a value outside the listed ones also reads as not
    // determined.
    case permissions::AuthorizationStatus::notDetermined:
        break;
    }
    return OnboardingPermissionStatus::notDetermined;
}

} // namespace lumora
