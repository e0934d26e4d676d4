/*
 * Ties the onboarding topic to the model it belongs to.
 */
#include "library/OnboardingState.hpp"

#include "app/LumoraModel.hpp"

namespace lumora {

OnboardingState::OnboardingState(LumoraModel& model)
    : ModelTopic(model)
{
}

OnboardingState::~OnboardingState() = default;

} // namespace lumora
