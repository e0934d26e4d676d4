// The first-run flow's state in the model. Main actor only.
#include "app/LumoraModel.hpp"

#include "account/AccountState.hpp"
#include "dictation/EngineState.hpp"
#include "library/LibraryText.hpp"
#include "platform/defaults/UserDefaults.hpp"
#include "runtime/MainExecutor.hpp"

namespace lumora {

// The progress events of the usage statistics join these when the usage store can record them.
void LumoraModel::setOnboardingStep(OnboardingStep step)
{
    mainExecutor().assertCurrent();
    onboardingStep = step;
    defaults().set(onboardingStepKey, std::string(rawValue(step)));
}

void LumoraModel::setOnboardingTrialTranscript(std::string const& text)
{
    mainExecutor().assertCurrent();
    auto trimmed = library::trimmed(text);
    if (trimmed.empty()) {
        return;
    }
    onboardingTrialTranscript = trimmed;
    defaults().set(onboardingTrialKey, std::move(trimmed));
}

void LumoraModel::completeOnboarding()
{
    mainExecutor().assertCurrent();
    defaults().set(onboardingCompleteKey, true);
    hasCompletedOnboarding = true;
}

OnboardingFacts LumoraModel::onboardingFacts() const
{
    return { *account().accountEmail, *microphoneGranted, *accessibilityGranted,
        *engines().localParakeetAvailable || *engines().localWhisperAvailable,
        *engines().isInstallingParakeet || *engines().isInstallingLocalWhisper, *onboardingTrialTranscript,
        *engines().cloudTranscriptionConsent, account().teamPolicy->disableCloudTranscription };
}

} // namespace lumora
