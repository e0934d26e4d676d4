// The first-run flow's state in the model. Main actor only.
#include "app/LumoraModel.hpp"

#include "account/AccountState.hpp"
#include "dictation/EngineState.hpp"
#include "library/LibraryText.hpp"
#include "library/OnboardingState.hpp"
#include "platform/defaults/UserDefaults.hpp"
#include "runtime/MainExecutor.hpp"

namespace lumora {

// The progress events of the usage statistics join these when the usage store can record them.
void OnboardingState::setOnboardingStep(OnboardingStep step)
{
    model_.mainExecutor().assertCurrent();
    onboardingStep = step;
    model_.defaults().set(onboardingStepKey, std::string(rawValue(step)));
}

void OnboardingState::setOnboardingTrialTranscript(std::string const& text)
{
    model_.mainExecutor().assertCurrent();
    auto trimmed = library::trimmed(text);
    if (trimmed.empty()) {
        return;
    }
    onboardingTrialTranscript = trimmed;
    model_.defaults().set(onboardingTrialKey, std::move(trimmed));
}

void OnboardingState::completeOnboarding()
{
    model_.mainExecutor().assertCurrent();
    model_.defaults().set(onboardingCompleteKey, true);
    hasCompletedOnboarding = true;
}

OnboardingFacts OnboardingState::onboardingFacts() const
{
    return { *model_.account().accountEmail, *microphoneGranted, *accessibilityGranted,
        *model_.engines().localParakeetAvailable || *model_.engines().localWhisperAvailable,
        *model_.engines().isInstallingParakeet || *model_.engines().isInstallingLocalWhisper,
        *onboardingTrialTranscript, *model_.engines().cloudTranscriptionConsent,
        model_.account().teamPolicy->disableCloudTranscription };
}

} // namespace lumora
