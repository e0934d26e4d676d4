#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumora {

// The steps of the first-run flow; the raw value is the case name.
enum class OnboardingStep { promise, account, permissions, localModel, firstDictation, cloudOption };

std::string_view rawValue(OnboardingStep step);
// An unrecognised raw value gives no step.
std::optional<OnboardingStep> onboardingStepFromRaw(std::string_view raw);
// The step's title in the interface language, looked up at each call.
std::string title(OnboardingStep step);

// Where the first-run flow keeps its progress in the user defaults.
inline constexpr char const* onboardingStepKey = "orvalin.onboarding.step";
inline constexpr char const* onboardingTrialKey = "orvalin.onboarding.trial-transcript";
inline constexpr char const* onboardingCompleteKey = "lumora.onboarding-complete";

} // namespace lumora
