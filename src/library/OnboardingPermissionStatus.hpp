#pragma once

#include "platform/permissions/SystemPermissions.hpp"

namespace lumora {

// A permission's state as the first-run flow shows it.
enum class OnboardingPermissionStatus { granted, notDetermined, denied, restricted };

// The state of a system authorisation, as the first-run flow shows it.
OnboardingPermissionStatus onboardingPermissionStatus(permissions::AuthorizationStatus status);

} // namespace lumora
