#pragma once

#include <memory>
#include <string>

#include "dictation/DictationInsertionStatus.hpp"
#include "library/OnboardingPermissionStatus.hpp"
#include "platform/ui/Geometry.hpp"
#include "platform/ui/View.hpp"
#include "runtime/Task.hpp"
#include "ui/pages/OnboardingStep.hpp"
#include "ui/pages/PermissionPrompt.hpp"
#include "ui/pages/onboarding/OnboardingStatusCard.hpp"

namespace lumora {

class LumoraModel;

// The first-run flow: six steps in a fixed order, each with its page, a forward button that never blocks and a back
// button. While it is on screen and the microphone or Accessibility is missing, it polls the grants every 0.8 s.
// Reads the model from the environment; owns no state of its own.
struct OnboardingView {
    ui::View body() const;
    friend bool operator==(OnboardingView const&, OnboardingView const&) = default;

    // How many of the microphone (asked of the system now) and Accessibility are granted, 0 to 2.
    static int grantedPermissionCount(LumoraModel& model);
    // The row status of a permission; an untrusted Accessibility is still to be asked, never refused.
    static OnboardingPermissionStatus permissionStatus(LumoraModel& model, MacPermission permission);
    // Forward: the next step, or completion on the last one, whatever the step's readiness.
    static void advance(LumoraModel& model);
    static void goBack(LumoraModel& model);
    // The lifecycle task: a pass every 0.8 s on the model's clock until cancelled.
    static Task<void> pollPermissions(std::shared_ptr<LumoraModel> model);
    // The appearance and return-to-active refresh.
    static void refreshPermissions(LumoraModel& model);
    // The dictation transcript changed: kept as the try-out on the first dictation step only.
    static void recordTrialTranscript(LumoraModel& model, std::string const& text);

    // The cards of the pages that show one; the account page shows none while the embedded form stands in.
    static std::optional<OnboardingStatusCard> accountCard(std::shared_ptr<LumoraModel> const& model);
    static OnboardingStatusCard localModelCard(std::shared_ptr<LumoraModel> const& model);
    static OnboardingStatusCard cloudOptionCard(std::shared_ptr<LumoraModel> const& model);
    static std::string trialInsertionKey(DictationInsertionOutcome outcome);
};

// The frame's measures for a window size: compact below 1120 wide or 760 high.
struct OnboardingLayout {
    bool compact = false;
    double headlineSize = 32;
    double paddingH = 54;
    double paddingV = 48;
    friend bool operator==(OnboardingLayout const&, OnboardingLayout const&) = default;
};
OnboardingLayout onboardingLayout(ui::Size window);

// The title and subtitle of a step in the interface language.
std::string onboardingStepTitle(OnboardingStep step);
std::string onboardingStepSubtitle(OnboardingStep step);

} // namespace lumora
