#include "ui/pages/onboarding/OnboardingReadiness.hpp"

#include "app/LocalizedCatalogStore.hpp"

namespace lumora {

namespace {

OnboardingStepReadiness ready(OnboardingStep step, char const* actionKey) { return { step, true, actionKey, {} }; }

OnboardingStepReadiness skipped(OnboardingStep step, char const* actionKey, char const* reasonKey)
{
    return { step, false, actionKey, std::string(reasonKey) };
}

// The microphone is tested first: without it nothing can be dictated, whatever Accessibility says.
OnboardingStepReadiness permissionsReadiness(OnboardingFacts const& facts)
{
    constexpr auto step = OnboardingStep::permissions;
    if (facts.microphoneGranted && facts.accessibilityGranted)
        return ready(step, "action.button.continue");
    if (facts.microphoneGranted)
        return skipped(
            step, "onboarding.action.continueWithoutAccessibility", "onboarding.skip.permissionsAccessibility");
    if (facts.accessibilityGranted)
        return skipped(step, "onboarding.action.continueWithoutPermissions", "onboarding.skip.permissionsMicrophone");
    return skipped(step, "onboarding.action.continueWithoutPermissions", "onboarding.skip.permissionsNone");
}

} // namespace

OnboardingStepReadiness onboardingReadiness(OnboardingStep step, OnboardingFacts const& facts)
{
    switch (step) {
    case OnboardingStep::promise:
        return ready(step, "onboarding.action.begin");
    case OnboardingStep::account:
        return facts.accountEmail ? ready(step, "action.button.continue")
                                  : skipped(step, "onboarding.action.accountLater", "onboarding.skip.accountRequired");
    case OnboardingStep::permissions:
        return permissionsReadiness(facts);
    case OnboardingStep::localModel:
        if (facts.localModelInstalled)
            return ready(step, "action.button.continue");
        return skipped(step,
            facts.isInstallingLocalModel ? "onboarding.action.continueWhileDownloading"
                                         : "onboarding.action.continueWithoutLocalEngine",
            "onboarding.skip.localModel");
    case OnboardingStep::firstDictation:
        return facts.hasTrialTranscript()
            ? ready(step, "action.button.continue")
            : skipped(step, "onboarding.action.skipTrial", "onboarding.skip.firstDictation");
    case OnboardingStep::cloudOption:
        break;
    }
    // An installed engine makes the cloud optional, whatever the consent and the policy say.
    if (facts.localModelInstalled || (facts.cloudConsent && !facts.cloudPolicyBlocked))
        return ready(step, "onboarding.action.finish");
    return skipped(step, "onboarding.action.finish", "onboarding.skip.cloudOption");
}

std::string permissionStatusLabel(OnboardingPermissionStatus status)
{
    char const* key = "onboarding.permissionRow.restricted";
    switch (status) {
    case OnboardingPermissionStatus::granted:
        key = "onboarding.permissionRow.granted";
        break;
    case OnboardingPermissionStatus::notDetermined:
        key = "onboarding.permissionRow.notDetermined";
        break;
    case OnboardingPermissionStatus::denied:
        key = "onboarding.permissionRow.denied";
        break;
    case OnboardingPermissionStatus::restricted:
        break;
    }
    return localizedText(key, uiLanguageCode());
}

} // namespace lumora
