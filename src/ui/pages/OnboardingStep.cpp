#include "ui/pages/OnboardingStep.hpp"

#include <array>

namespace lumora {
namespace {
constexpr std::array<std::string_view, 6> onboardingStepRaws { "promise", "account", "permissions", "localModel",
    "firstDictation", "cloudOption" };
}

std::string_view rawValue(OnboardingStep step) { return onboardingStepRaws.at(static_cast<std::size_t>(step)); }

std::optional<OnboardingStep> onboardingStepFromRaw(std::string_view raw)
{
    for (std::size_t index = 0; index < onboardingStepRaws.size(); ++index) {
        if (onboardingStepRaws[index] == raw) {
            return static_cast<OnboardingStep>(index);
        }
    }
    return std::nullopt;
}

} // namespace lumora
