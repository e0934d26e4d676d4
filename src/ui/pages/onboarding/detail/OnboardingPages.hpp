#pragma once

#include <memory>

#include "platform/ui/View.hpp"
#include "ui/pages/OnboardingStep.hpp"

namespace lumora {
class LumoraModel;
}

namespace lumora::onboarding {

// The page of a first-run step, placed by the flow between its title block and its navigation.
ui::View stepPage(std::shared_ptr<LumoraModel> const& model, OnboardingStep step);

} // namespace lumora::onboarding
