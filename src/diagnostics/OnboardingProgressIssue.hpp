#pragma once

#include "platform/json/JsonEnum.hpp"

namespace lumora {

// The state of an onboarding milestone. A milestone's usage-event outcome is the step's raw value, a full stop and
// this raw value ("localModel.reached"). Raw value and JSON: the case name; reading another text fails.
enum class OnboardingProgressIssue { reached, completed };

LUMORA_RAW_VALUE_ENUM(OnboardingProgressIssue,
    { { OnboardingProgressIssue::reached, "reached" }, { OnboardingProgressIssue::completed, "completed" } })

} // namespace lumora
