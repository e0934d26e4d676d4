#include "library/OnboardingState.hpp"

#include "app/LumoraModel.hpp"

namespace lumora {

OnboardingState::OnboardingState(LumoraModel& model)
    : model_(model)
    , owner_(model)
{
}

OnboardingState::~OnboardingState() = default;

} // namespace lumora
