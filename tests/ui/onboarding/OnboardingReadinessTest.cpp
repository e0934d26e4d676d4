/*
 * Checks the onboarding rules on plain values, without a model or a view. A table of rows feeds
 * one parameterised test: a row changes only the facts it is about, starting from the defaults,
 * and names the localisation keys it expects, not their text. Two smaller tests cover reading a
 * step from its raw name and the labels of the permission states, the latter through a shared
 * language override that it sets and clears.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/LocalizedCatalogStore.hpp"
#include "library/OnboardingFacts.hpp"
#include "library/OnboardingPermissionStatus.hpp"
#include "ui/pages/OnboardingStep.hpp"
#include "ui/pages/onboarding/OnboardingReadiness.hpp"

// What each first-run step asks of the facts, what its forward button says, and what skipping it gives up.

namespace lumora {
namespace {

struct ReadinessRow {
    // Becomes part of the test's name, so it must be unique in the table and made of letters,
    // digits and underscores.
    char const* name;
    OnboardingStep step;
    OnboardingFacts facts;
    char const* action;
    char const* skipReason; // none: the step is ready
};

// Lets a row state its facts in a single expression. The parameter is a plain function pointer, so
// the lambdas passed in cannot capture anything.
OnboardingFacts with(void (*change)(OnboardingFacts&))
{
    OnboardingFacts facts;
    change(facts);
    return facts;
}

class Readiness : public ::testing::TestWithParam<ReadinessRow> { };

TEST_P(Readiness, FollowsTheStepsRule)
{
    auto const& row = GetParam();
    auto const readiness = onboardingReadiness(row.step, row.facts);
    EXPECT_EQ(readiness.step, row.step);
    // Being ready and having no skip reason are one and the same in the table, so no row can
    // describe a ready step that still warns.
    EXPECT_EQ(readiness.isReady, row.skipReason == nullptr);
    EXPECT_EQ(readiness.primaryActionKey, row.action);
    // The null case is split off first because a std::string must not be built from a null
    // pointer.
    EXPECT_EQ(readiness.skipReasonKey, row.skipReason ? std::optional<std::string>(row.skipReason) : std::nullopt);
}

// Empty braces stand for the default facts. Two rows mark fine distinctions: an address that is
// present but empty still counts as signed in, while trial text of nothing but white space counts
// as no trial.
INSTANTIATE_TEST_SUITE_P(Steps, Readiness,
    ::testing::Values(ReadinessRow { "promise", OnboardingStep::promise, {}, "onboarding.action.begin", nullptr },
        ReadinessRow { "account_signed_in", OnboardingStep::account,
            with([](OnboardingFacts& f) { f.accountEmail = "ada@example.org"; }), "action.button.continue", nullptr },
        ReadinessRow { "account_present_empty_email", OnboardingStep::account,
            with([](OnboardingFacts& f) { f.accountEmail = ""; }), "action.button.continue", nullptr },
        ReadinessRow { "account_signed_out", OnboardingStep::account, {}, "onboarding.action.accountLater",
            "onboarding.skip.accountRequired" },
        ReadinessRow { "permissions_both", OnboardingStep::permissions, with([](OnboardingFacts& f) {
                          // Both grants are needed to be ready. In the next rows a missing
                          // Accessibility grant has its own button text, whereas a missing
                          // microphone gives the same button as having neither, and only the
                          // reason differs.
                          f.microphoneGranted = true;
                          f.accessibilityGranted = true;
                      }),
            "action.button.continue", nullptr },
        ReadinessRow { "permissions_only_microphone", OnboardingStep::permissions,
            with([](OnboardingFacts& f) { f.microphoneGranted = true; }),
            "onboarding.action.continueWithoutAccessibility", "onboarding.skip.permissionsAccessibility" },
        ReadinessRow { "permissions_only_accessibility", OnboardingStep::permissions,
            with([](OnboardingFacts& f) { f.accessibilityGranted = true; }),
            "onboarding.action.continueWithoutPermissions", "onboarding.skip.permissionsMicrophone" },
        ReadinessRow { "permissions_none", OnboardingStep::permissions, {},
            "onboarding.action.continueWithoutPermissions", "onboarding.skip.permissionsNone" },
        ReadinessRow { "local_model_installed_while_another_installs", OnboardingStep::localModel,
            with([](OnboardingFacts& f) {
                // An installed model makes the step ready even while another one is being
                // installed.
                f.localModelInstalled = true;
                f.isInstallingLocalModel = true;
            }),
            "action.button.continue", nullptr },
        ReadinessRow { "local_model_installing", OnboardingStep::localModel, with([](OnboardingFacts& f) {
                          // A running download changes the button but does not make the step
                          // ready, so the skip reason stays.
                          f.isInstallingLocalModel = true;
                          f.routing = { ASRRoutingDecision::Provider::unavailable, true };
                      }),
            "onboarding.action.continueWhileDownloading", "onboarding.skip.localModel" },
        ReadinessRow { "local_model_none_a_cloud_to_allow", OnboardingStep::localModel, with([](OnboardingFacts& f) {
                          // The flag set here leads to the general skip reason; the row with
                          // default facts gets the one ending in none.
                          f.routing = { ASRRoutingDecision::Provider::unavailable, true };
                      }),
            "onboarding.action.continueWithoutLocalEngine", "onboarding.skip.localModel" },
        ReadinessRow { "local_model_none_the_system_recogniser_dictates", OnboardingStep::localModel,
            with([](OnboardingFacts& f) {
                // The system's recogniser softens the reason but does not make this step ready,
                // since no local model is installed.
                f.routing = { ASRRoutingDecision::Provider::appleSpeech, false };
            }),
            "onboarding.action.continueWithoutLocalEngine", "onboarding.skip.localModel.system" },
        ReadinessRow { "local_model_none_nothing_dictates", OnboardingStep::localModel, {},
            "onboarding.action.continueWithoutLocalEngine", "onboarding.skip.localModel.none" },
        ReadinessRow { "trial_with_text", OnboardingStep::firstDictation,
            with([](OnboardingFacts& f) { f.trialTranscript = " \n bonjour\n"; }), "action.button.continue", nullptr },
        ReadinessRow { "trial_only_white_space", OnboardingStep::firstDictation,
            with([](OnboardingFacts& f) { f.trialTranscript = "  \n\t \r\n"; }), "onboarding.action.skipTrial",
            "onboarding.skip.firstDictation" },
        ReadinessRow { "trial_absent", OnboardingStep::firstDictation, {}, "onboarding.action.skipTrial",
            "onboarding.skip.firstDictation" },
        ReadinessRow { "cloud_consent", OnboardingStep::cloudOption, with([](OnboardingFacts& f) {
                          // Consent counts together with a route to the cloud. The next row keeps
                          // the consent but has the default routing, and is told the cloud is
                          // unreachable.
                          f.cloudConsent = true;
                          f.routing = { ASRRoutingDecision::Provider::cloudStreaming, false };
                      }),
            "onboarding.action.finish", nullptr },
        ReadinessRow { "cloud_consent_without_a_service_no_engine", OnboardingStep::cloudOption,
            with([](OnboardingFacts& f) { f.cloudConsent = true; }), "onboarding.action.finish",
            "onboarding.skip.cloudOption.unreachable" },
        ReadinessRow { "cloud_consent_blocked_no_engine", OnboardingStep::cloudOption, with([](OnboardingFacts& f) {
                          // A policy block takes precedence over consent, so the reason is the
                          // ordinary one and not the unreachable one.
                          f.cloudConsent = true;
                          f.cloudPolicyBlocked = true;
                      }),
            "onboarding.action.finish", "onboarding.skip.cloudOption" },
        ReadinessRow { "cloud_consent_blocked_with_engine", OnboardingStep::cloudOption, with([](OnboardingFacts& f) {
                          f.cloudConsent = true;
                          f.cloudPolicyBlocked = true;
                          // With Whisper to route to, the blocked cloud no longer matters and the
                          // step is ready.
                          f.localModelInstalled = true;
                          f.routing = { ASRRoutingDecision::Provider::localWhisper, false };
                      }),
            "onboarding.action.finish", nullptr },
        ReadinessRow { "cloud_refused_the_system_recogniser_dictates", OnboardingStep::cloudOption,
            with([](OnboardingFacts& f) {
                // The same routing that left the local model step unready is enough here, because
                // this step only asks whether something can dictate.
                f.routing = { ASRRoutingDecision::Provider::appleSpeech, false };
            }),
            "onboarding.action.finish", nullptr },
        ReadinessRow { "cloud_refused_nothing_dictates", OnboardingStep::cloudOption, with([](OnboardingFacts& f) {
                          // The button still says finish: on this last step a missing engine
                          // changes the reason, never the action.
                          f.routing = { ASRRoutingDecision::Provider::unavailable, true };
                      }),
            "onboarding.action.finish", "onboarding.skip.cloudOption" }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(OnboardingStepRaw, OnlyAWholeCaseNameInItsOwnCaseIsAStep)
{
    struct Row {
        char const* raw;
        std::optional<OnboardingStep> step;
    };
    // The match is on the whole name. A prefix such as "local", an extra letter as in
    // "localModelX" or a different case all give no step.
    for (auto const& row :
        { Row { "localModel", OnboardingStep::localModel }, Row { "cloudOption", OnboardingStep::cloudOption },
            Row { "LocalModel", std::nullopt }, Row { "localmodel", std::nullopt }, Row { "local", std::nullopt },
            Row { "localModelX", std::nullopt }, Row { "", std::nullopt } }) {
        EXPECT_EQ(onboardingStepFromRaw(row.raw), row.step) << row.raw;
    }
}

TEST(PermissionStatusLabel, EachStateHasItsOwnLabel)
{
    // The label is resolved in the language held by this shared box, so English is set for the
    // literals below.
    LanguageOverrideBox::shared().setStored("en");
    struct Row {
        OnboardingPermissionStatus status;
        char const* label;
    };
    for (auto const& row : { Row { OnboardingPermissionStatus::granted, "Allowed" },
             Row { OnboardingPermissionStatus::notDetermined, "Not asked yet" },
             Row { OnboardingPermissionStatus::denied, "Denied" },
             Row { OnboardingPermissionStatus::restricted, "Restricted" } }) {
        EXPECT_EQ(permissionStatusLabel(row.status), row.label) << row.label;
    }
    // Clears the override so that later tests in the same process do not inherit English. The loop
    // uses EXPECT, which does not leave the function, so a wrong label still gets here.
    LanguageOverrideBox::shared().setStored(std::nullopt);
}

} // namespace
} // namespace lumora
