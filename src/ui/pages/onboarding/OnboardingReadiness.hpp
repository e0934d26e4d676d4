#pragma once

#include <optional>
#include <string>

#include "library/OnboardingFacts.hpp"
#include "library/OnboardingPermissionStatus.hpp"
#include "ui/pages/OnboardingStep.hpp"

namespace lumora {

// Whether a first-run step is satisfied, what its forward button says and, when it is not, what continuing gives up.
// The button is never disabled: an unready step is left by the same button.
struct OnboardingStepReadiness {
    OnboardingStep step = OnboardingStep::promise;
    bool isReady = false;
    std::string primaryActionKey;
    std::optional<std::string> skipReasonKey; // present exactly when the step is not ready

    friend bool operator==(OnboardingStepReadiness const&, OnboardingStepReadiness const&) = default;
};

OnboardingStepReadiness onboardingReadiness(OnboardingStep step, OnboardingFacts const& facts);

// The spoken and shown label of a permission's state, in the interface language.
std::string permissionStatusLabel(OnboardingPermissionStatus status);

} // namespace lumora
