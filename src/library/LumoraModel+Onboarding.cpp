// The first-run flow's state in the model. Main actor only.
#include "app/LumoraModel.hpp"

#include "account/AccountState.hpp"
#include "diagnostics/LocalUsageEvent.hpp"
#include "dictation/EngineState.hpp"
#include "library/LibraryText.hpp"
#include "library/OnboardingState.hpp"
#include "platform/defaults/UserDefaults.hpp"
#include "runtime/MainExecutor.hpp"

namespace lumora {

// Moves the flow to `step` in memory, in the defaults and in the usage events. The defaults hold
// the raw value as text, so changing a raw value affects steps already stored.
void OnboardingState::setOnboardingStep(OnboardingStep step)
{
    model_.mainExecutor().assertCurrent();
    onboardingStep = step;
    model_.defaults().set(onboardingStepKey, std::string(rawValue(step)));
    recordOnboardingProgress(step, OnboardingProgressIssue::reached);
}

void OnboardingState::recordOnboardingProgress(OnboardingStep step, OnboardingProgressIssue issue)
{
    model_.mainExecutor().assertCurrent();
    // Step and issue are joined with a dot, so the same step gives different outcomes for reached
    // and completed.
    auto outcome = std::string(rawValue(step)) + "." + std::string(rawValue(issue));
    model_.usageStore.recordOnce(
        LocalUsageEvent::Kind::onboardingStep, std::move(outcome), model_.mainExecutor().clock().now());
}

void OnboardingState::setOnboardingTrialTranscript(std::string const& text)
{
    model_.mainExecutor().assertCurrent();
    auto trimmed = library::trimmed(text);
    // Blank text returns before either write, so an earlier transcript stays in both places.
    if (trimmed.empty()) {
        return;
    }
    // Copied here before the move below empties the local string.
    onboardingTrialTranscript = trimmed;
    model_.defaults().set(onboardingTrialKey, std::move(trimmed));
}

void OnboardingState::completeOnboarding()
{
    model_.mainExecutor().assertCurrent();
    model_.defaults().set(onboardingCompleteKey, true);
    hasCompletedOnboarding = true;
    // Recorded against whichever step is current; completing does not change the step.
    recordOnboardingProgress(*onboardingStep, OnboardingProgressIssue::completed);
}

OnboardingFacts OnboardingState::onboardingFacts() const
{
    // The values are matched by position, so their order must follow OnboardingFacts. For the
    // local engines, one of the two being available, or being installed, is enough.
    return { *model_.account().accountEmail, *microphoneGranted, *accessibilityGranted,
        *model_.engines().localParakeetAvailable || *model_.engines().localWhisperAvailable,
        *model_.engines().isInstallingParakeet || *model_.engines().isInstallingLocalWhisper,
        *onboardingTrialTranscript, *model_.engines().cloudTranscriptionConsent,
        model_.account().teamPolicy->disableCloudTranscription, model_.engines().asrRoutingDecision() };
}

} // namespace lumora
