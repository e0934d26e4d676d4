/*
 * Turns a first-run step and a set of facts into a verdict: whether the step is satisfied, the key
 * of its forward button and, if it is not, the key of what continuing gives up. The verdict is
 * made of catalog keys, and it depends on the arguments alone, so the same facts give the same
 * answer. Two small builders fill it in, and the steps with several cases go through helpers of
 * their own. The permission label is separate: it is looked up in the interface language here and
 * returned as finished text.
 */
#include "ui/pages/onboarding/OnboardingReadiness.hpp"

#include "app/LocalizedCatalogStore.hpp"

namespace lumora {

namespace {

// The empty last member keeps the rule that a reason exists exactly when the step is not ready;
// `skipped` below is the other half of it.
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
    // Both grants together were handled above, so here Accessibility alone is missing.
    if (facts.microphoneGranted)
        return skipped(
            step, "onboarding.action.continueWithoutAccessibility", "onboarding.skip.permissionsAccessibility");
    // Shares its button with the case of no grant at all; only the reason tells the two apart.
    if (facts.accessibilityGranted)
        return skipped(step, "onboarding.action.continueWithoutPermissions", "onboarding.skip.permissionsMicrophone");
    return skipped(step, "onboarding.action.continueWithoutPermissions", "onboarding.skip.permissionsNone");
}

// What dictating without a local engine comes to, as the routing has it.
char const* withoutLocalEngineKey(ASRRoutingDecision const& routing)
{
    if (routing.provider == ASRRoutingDecision::Provider::appleSpeech)
        return "onboarding.skip.localModel.system";
    // An unavailable provider that still waits for cloud consent is not "none": it falls through
    // to the general key, as do the remaining providers.
    if (routing.provider == ASRRoutingDecision::Provider::unavailable && !routing.requiresCloudConsent)
        return "onboarding.skip.localModel.none";
    return "onboarding.skip.localModel";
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
        // The button follows the download and the reason follows the routing, independently. With
        // a download running and `appleSpeech` routed, the result is "continueWhileDownloading"
        // with the "system" reason.
        return skipped(step,
            facts.isInstallingLocalModel ? "onboarding.action.continueWhileDownloading"
                                         : "onboarding.action.continueWithoutLocalEngine",
            withoutLocalEngineKey(facts.routing));
    case OnboardingStep::firstDictation:
        return facts.hasTrialTranscript()
            ? ready(step, "action.button.continue")
            : skipped(step, "onboarding.action.skipTrial", "onboarding.skip.firstDictation");
    case OnboardingStep::cloudOption:
        break;
    }
    // Whatever would take a dictation (an engine of this machine, the system's recogniser, an allowed cloud) makes
    // the step ready.
    if (facts.routing.provider != ASRRoutingDecision::Provider::unavailable)
        return ready(step, "onboarding.action.finish");
    // An allowed cloud whose service cannot serve is no refusal: saying "no allowed cloud" would contradict the card.
    if (facts.cloudConsent && !facts.cloudPolicyBlocked)
        return skipped(step, "onboarding.action.finish", "onboarding.skip.cloudOption.unreachable");
    // Reached without consent, or with consent under a blocking policy: `cloudConsent` true and
    // `cloudPolicyBlocked` true ends here, not in the branch above.
    return skipped(step, "onboarding.action.finish", "onboarding.skip.cloudOption");
}

std::string permissionStatusLabel(OnboardingPermissionStatus status)
{
    // The starting value serves `restricted`, whose case changes nothing, and keeps `key` valid
    // for a value outside the enumerators.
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
