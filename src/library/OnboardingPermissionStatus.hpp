#pragma once

namespace lumora {

// A permission's state as the first-run flow shows it.
enum class OnboardingPermissionStatus { granted, notDetermined, denied, restricted };

} // namespace lumora
