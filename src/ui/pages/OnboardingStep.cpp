/*
 * Converts onboarding steps to and from their raw strings and finds their titles. Two tables are
 * indexed by the step's numeric value, so their order must follow the enum; reordering one alone
 * would silently pair steps with wrong names or titles.
 */
#include "ui/pages/OnboardingStep.hpp"

#include <array>

#include "ui/components/ComponentText.hpp"

namespace lumora {
namespace {
constexpr std::array<std::string_view, 6> onboardingStepRaws { "promise", "account", "permissions", "localModel",
    "firstDictation", "cloudOption" };
// The promise step is titled by the flow's own panel title.
constexpr std::array<std::string_view, 6> onboardingStepTitleKeys { "onboarding.panel.title",
    "onboarding.step.account.title", "onboarding.step.permissions.title", "onboarding.step.localModel.title",
    "onboarding.step.firstDictation.title", "onboarding.step.cloudOption.title" };
} // namespace

// The checked access throws std::out_of_range for a value outside the enum.
std::string_view rawValue(OnboardingStep step) { return onboardingStepRaws.at(static_cast<std::size_t>(step)); }

std::optional<OnboardingStep> onboardingStepFromRaw(std::string_view raw)
{
    for (std::size_t index = 0; index < onboardingStepRaws.size(); ++index) {
        if (onboardingStepRaws[index] == raw) {
            // The table position is the enum value: "localModel" is found at index 3 and becomes
            // the fourth step.
            return static_cast<OnboardingStep>(index);
        }
    }
    return std::nullopt;
}

std::string title(OnboardingStep step)
{
    return componentText(onboardingStepTitleKeys.at(static_cast<std::size_t>(step)));
}

} // namespace lumora
