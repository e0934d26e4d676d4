#pragma once

#include <functional>

#include "library/OnboardingPermissionStatus.hpp"
#include "platform/ui/View.hpp"
#include "ui/pages/PermissionPrompt.hpp"

namespace lumora {

// One numbered permission of the first-run flow: what it is for, its state, and the one action that can change it.
// The row calls `requestAction` or `recoveryAction`, and only when its button is pressed.
struct OnboardingPermissionRow {
    int stepNumber = 1;
    MacPermission permission = MacPermission::microphone;
    OnboardingPermissionStatus status = OnboardingPermissionStatus::notDetermined;
    std::function<void()> requestAction;
    std::function<void()> recoveryAction;

    ui::View body() const;
};

} // namespace lumora
