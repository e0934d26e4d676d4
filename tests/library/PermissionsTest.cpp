/*
 * Drives the onboarding state against scripted system permissions, a recorder of opened settings
 * panes and a manual clock, then checks what the model shows, stores and logs. A permission
 * request leads to a system prompt, an opened pane or both, and the model then polls for the
 * grant; the tests change the scripted status and advance the executor so that it can notice. The
 * later tests cover onboarding steps, the trial text and cloud consent, mostly by building another
 * model over the same defaults or document.
 */
#include <gtest/gtest.h>

#include "account/AccountState.hpp"
#include "diagnostics/LocalUsageEvent.hpp"
#include "dictation/EngineState.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryModelFixture.hpp"
#include "library/OnboardingState.hpp"
#include "platform/permissions/PrivacySettingsOpener.hpp"
#include "platform/permissions/ScriptedSystemPermissions.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
using permissions::AuthorizationStatus;

// The expected addresses are compared whole with the recorded requests. They differ only in the
// anchor after the question mark.
std::string const accessibilityPane
    = "x-apple.systempreferences:com.apple.settings.PrivacySecurity.extension?Privacy_Accessibility";
std::string const microphonePane
    = "x-apple.systempreferences:com.apple.settings.PrivacySecurity.extension?Privacy_Microphone";
std::string const speechPane
    = "x-apple.systempreferences:com.apple.settings.PrivacySecurity.extension?Privacy_SpeechRecognition";

class Permissions : public test::LibraryModelFixture {
protected:
    Permissions()
    {
        // Set before the model is built, so that it starts with the scripted trust. The lambda
        // copies the shared pointer instead of capturing this: the base class holds the provider
        // and outlives system_.
        trustProvider_ = [system = system_] { return system->isAccessibilityTrusted(false); };
        model_ = loadedModel();
        model_->onboarding().systemPermissions = system_;
        model_->onboarding().privacySettingsOpener = opener_;
    }

    // The tests and the model share these two objects, so a test can change a status or read the
    // requests after the model has been wired up.
    std::shared_ptr<permissions::ScriptedSystemPermissions> system_
        = std::make_shared<permissions::ScriptedSystemPermissions>();
    std::shared_ptr<permissions::RecordingPrivacySettingsOpener> opener_
        = std::make_shared<permissions::RecordingPrivacySettingsOpener>();
    std::unique_ptr<LumoraModel> model_;
};

TEST_F(Permissions, StatusMapsTheSystemStates)
{
    // Accessibility is scripted as a plain yes or no, so a missing grant reads as denied and not
    // as notDetermined.
    EXPECT_EQ(model_->onboarding().permissionStatus(MacPermission::accessibility), OnboardingPermissionStatus::denied);
    for (auto const& [status, expected] : std::vector<std::pair<AuthorizationStatus, OnboardingPermissionStatus>> {
             { AuthorizationStatus::notDetermined, OnboardingPermissionStatus::notDetermined },
             { AuthorizationStatus::denied, OnboardingPermissionStatus::denied },
             { AuthorizationStatus::restricted, OnboardingPermissionStatus::restricted },
             { AuthorizationStatus::authorized, OnboardingPermissionStatus::granted } }) {
        // Both permissions get the same status, so each row checks that microphone and speech
        // recognition follow one mapping.
        system_->setMicrophoneStatus(status);
        system_->setSpeechRecognitionStatus(status);
        EXPECT_EQ(model_->onboarding().permissionStatus(MacPermission::microphone), expected);
        EXPECT_EQ(model_->onboarding().permissionStatus(MacPermission::speechRecognition), expected);
    }
}

TEST_F(Permissions, AccessibilityGrantedTwelveSecondsLaterIsPickedUp)
{
    // Switched off by plain assignment, which does not mark it as the user's own choice. The grant
    // below is then what turns it on.
    model_->insertion().liveInsertionEnabled = false;
    // One request both shows the system prompt and opens the pane.
    model_->onboarding().requestAccessibilityAccess();
    EXPECT_EQ(system_->accessibilityPrompts(), 1u);
    EXPECT_EQ(opener_->requests(), std::vector<std::string> { accessibilityPane });
    EXPECT_FALSE(*model_->onboarding().accessibilityGranted);

    // Polling must still be running after 12 s without a grant. The trust changes between two
    // polls, and 500 ms is enough for the next one to see it.
    executor_.advance(12s);
    system_->setAccessibilityTrusted(true);
    executor_.advance(500ms);
    EXPECT_TRUE(*model_->onboarding().accessibilityGranted);
    EXPECT_TRUE(*model_->insertion().liveInsertionEnabled);
}

TEST_F(Permissions, AccessibilityWatchGivesUpAfterTwentySeconds)
{
    model_->insertion().liveInsertionEnabled = false;
    model_->onboarding().requestAccessibilityAccess();
    // The trust arrives just as the watch has ended, so the 10 s that follow bring no change.
    // Together with the previous test this puts the end of the watch after 12.5 s and no later
    // than 20 s.
    executor_.advance(20s);
    system_->setAccessibilityTrusted(true);
    executor_.advance(10s);
    EXPECT_FALSE(*model_->onboarding().accessibilityGranted) << "not until the next refresh";
    // An explicit refresh has the same effect as a successful poll, including switching live
    // insertion on.
    model_->onboarding().refreshAccessibilityGrant();
    EXPECT_TRUE(*model_->onboarding().accessibilityGranted);
    EXPECT_TRUE(*model_->insertion().liveInsertionEnabled);
}

TEST_F(Permissions, NewGrantLeavesLiveInsertionOffWhileTranslating)
{
    // Translation is the only difference from the refresh above that does turn live insertion on,
    // so it is what holds the switch back here.
    model_->insertion().translationEnabled = true;
    model_->insertion().liveInsertionEnabled = false;
    system_->setAccessibilityTrusted(true);
    model_->onboarding().refreshAccessibilityGrant();
    EXPECT_FALSE(*model_->insertion().liveInsertionEnabled);
}

TEST_F(Permissions, MicrophoneRequestAsksOnceThenOpensThePaneAndPolls)
{
    // While the status is undetermined the system can still ask, so the request waits for an
    // answer and no pane opens.
    model_->onboarding().requestPermission(MacPermission::microphone);
    EXPECT_EQ(system_->pendingRequests(), 1u);
    EXPECT_TRUE(opener_->requests().empty());
    system_->answerRequests(true);
    // The answer reaches the model through the executor, so the grant is visible only after it has
    // run.
    executor_.runUntilIdle();
    EXPECT_TRUE(*model_->onboarding().microphoneGranted);

    // Once denied, the request goes to the settings pane instead of asking again. The refresh
    // brings the new status into the model first.
    system_->setMicrophoneStatus(AuthorizationStatus::denied);
    model_->onboarding().refreshSystemAuthorizations();
    model_->onboarding().requestPermission(MacPermission::microphone);
    EXPECT_EQ(opener_->requests(), std::vector<std::string> { microphonePane });
    // The microphone is polled as well: still denied at 3 s, then authorized and noticed within
    // the next 500 ms.
    executor_.advance(3s);
    EXPECT_FALSE(*model_->onboarding().microphoneGranted);
    system_->setMicrophoneStatus(AuthorizationStatus::authorized);
    executor_.advance(500ms);
    EXPECT_TRUE(*model_->onboarding().microphoneGranted);

    // A restricted permission goes straight to its pane although it was never asked for here, and
    // no system request is left pending. The microphone pane is still in the list, hence back().
    system_->setSpeechRecognitionStatus(AuthorizationStatus::restricted);
    model_->onboarding().requestPermission(MacPermission::speechRecognition);
    EXPECT_EQ(opener_->requests().back(), speechPane);
    EXPECT_EQ(system_->pendingRequests(), 0u);
}

TEST_F(Permissions, FirstPromptWinsAndItsConfirmOpensThePane)
{
    model_->onboarding().presentPermissionPrompt(MacPermission::microphone, "dicter", std::nullopt);
    // A prompt that is already showing is not replaced; the second one is dropped.
    model_->onboarding().presentPermissionPrompt(MacPermission::accessibility, "insérer", "détail");
    EXPECT_EQ(model_->permissionPrompt->value().permission, MacPermission::microphone);

    model_->onboarding().openSettingsForPermissionPrompt();
    EXPECT_FALSE(model_->permissionPrompt->has_value());
    EXPECT_EQ(opener_->requests(), std::vector<std::string> { microphonePane });
    // With no prompt left there is nothing to confirm, so the count of opened panes stays at one.
    model_->onboarding().openSettingsForPermissionPrompt();
    EXPECT_EQ(opener_->requests().size(), 1u);
}

TEST_F(Permissions, LiveInsertionSwitch)
{
    model_->insertion().translationEnabled = true;
    model_->insertion().autoInsert = false;
    // Without Accessibility the switch still takes the user's choice, but a prompt appears and
    // translation stays as it was.
    model_->onboarding().setLiveInsertionEnabled(true);
    EXPECT_TRUE(*model_->insertion().liveInsertionEnabled);
    EXPECT_FALSE(model_->insertion().liveInsertionUserDisabled);
    EXPECT_TRUE(*model_->insertion().translationEnabled) << "untouched without Accessibility";
    // Stops the test here if no prompt is showing, because value() on an empty optional would
    // throw.
    ASSERT_TRUE(model_->permissionPrompt->has_value());
    EXPECT_EQ(model_->permissionPrompt->value().permission, MacPermission::accessibility);

    system_->setAccessibilityTrusted(true);
    // Brings the new trust into the model before the switch is used again. This time its full
    // effect applies: translation goes off and automatic insertion comes on.
    model_->onboarding().refreshPermissionStatus();
    model_->onboarding().setLiveInsertionEnabled(true);
    EXPECT_FALSE(*model_->insertion().translationEnabled);
    EXPECT_TRUE(*model_->insertion().autoInsert);

    // Switching off by hand is remembered apart from the switch itself and saved at once, so it
    // can be told from a switch that is merely off.
    model_->onboarding().setLiveInsertionEnabled(false);
    EXPECT_TRUE(model_->insertion().liveInsertionUserDisabled);
    EXPECT_NE(readDocument().find("\"liveInsertionUserDisabled\":true"), std::string::npos);
}

TEST(PrivacySettingsPane, OnlyPlainAnchorsAreOpened)
{
    // The anchor becomes part of the address, so one holding ?, = or &, or an empty one, is
    // refused without a request. Three calls leave one recorded pane.
    permissions::RecordingPrivacySettingsOpener opener;
    permissions::openPrivacySettingsPane(opener, "Privacy_Microphone");
    permissions::openPrivacySettingsPane(opener, "Privacy?x=1&y");
    permissions::openPrivacySettingsPane(opener, "");
    EXPECT_EQ(opener.requests(), std::vector<std::string> { microphonePane });
}

} // namespace
} // namespace lumora

namespace lumora {
namespace {

class Onboarding : public test::LibraryModelFixture {
protected:
    // Built without loading the library: the step, the trial text and the completion flag are kept
    // in the user defaults.
    std::unique_ptr<LumoraModel> model_ = makeModel();
};

TEST_F(Onboarding, StateIsStoredAndSurvivesANewModel)
{
    model_->onboarding().setOnboardingStep(OnboardingStep::localModel);
    model_->onboarding().setOnboardingTrialTranscript("  \n ");
    EXPECT_FALSE(model_->onboarding().onboardingTrialTranscript->has_value()) << "a blank trial changes nothing";
    // Trimmed before it is stored: "  Premier essai\n" comes back as "Premier essai".
    model_->onboarding().setOnboardingTrialTranscript("  Premier essai\n");
    model_->onboarding().completeOnboarding();

    // A second model over the same defaults, so the values it shows must have been stored and not
    // just held in model_.
    auto const next = makeModel();
    EXPECT_EQ(*next->onboarding().onboardingStep, OnboardingStep::localModel);
    EXPECT_EQ(*next->onboarding().onboardingTrialTranscript, "Premier essai");
    EXPECT_TRUE(*next->onboarding().hasCompletedOnboarding);
}

TEST_F(Onboarding, FactsGatherTheModelState)
{
    // The two local model facts are fed by different engines here: an available Whisper counts as
    // installed, while a running Parakeet installation counts as installing.
    model_->engines().localWhisperAvailable = true;
    model_->engines().isInstallingParakeet = true;
    model_->account().accountEmail = std::string("a@example.org");
    auto policy = *model_->account().teamPolicy;
    policy.disableCloudTranscription = true;
    model_->account().teamPolicy = policy;

    auto const facts = model_->onboarding().onboardingFacts();
    EXPECT_EQ(facts.accountEmail, "a@example.org");
    EXPECT_TRUE(facts.localModelInstalled);
    EXPECT_TRUE(facts.isInstallingLocalModel);
    // Consent and policy are reported side by side; a blocking policy does not turn the consent
    // fact off.
    EXPECT_TRUE(facts.cloudConsent);
    EXPECT_TRUE(facts.cloudPolicyBlocked);
    EXPECT_FALSE(facts.microphoneGranted);
}

// The onboarding milestones in the local usage log, in order.
std::vector<std::string> milestones(LumoraModel const& model)
{
    std::vector<std::string> outcomes;
    for (auto const& event : model.usageStore.loadEvents()) {
        // An event without an outcome becomes "?", so it shows up as a mismatch instead of
        // vanishing from the list.
        if (event.kind == LocalUsageEvent::Kind::onboardingStep)
            outcomes.push_back(event.outcome.value_or("?"));
    }
    return outcomes;
}

TEST_F(Onboarding, EachStepIsReachedOnceAndCompletionRecordsItsStep)
{
    auto& onboarding = model_->onboarding();
    onboarding.setOnboardingStep(OnboardingStep::account);
    onboarding.setOnboardingStep(OnboardingStep::promise);
    // Coming back to a step that was already reached adds nothing, so these three calls give two
    // milestones.
    onboarding.setOnboardingStep(OnboardingStep::account);
    onboarding.onboardingStep = OnboardingStep::cloudOption; // a plain assignment records nothing
    // Completion is logged under the current step, even though cloudOption itself was never logged
    // as reached.
    onboarding.completeOnboarding();
    EXPECT_EQ(milestones(*model_),
        (std::vector<std::string> { "account.reached", "promise.reached", "cloudOption.completed" }));
}

TEST_F(Onboarding, ALaunchRecordsTheStoredStepUntilTheFlowIsComplete)
{
    struct Case {
        char const* name;
        std::optional<DefaultsValue> stored;
        bool complete;
        std::vector<std::string> expected;
    };
    // An unknown or empty stored step falls back to promise, like a fresh start. A completed flow
    // logs nothing, whatever step is stored.
    for (auto const& c : std::vector<Case> {
             { "fresh", std::nullopt, false, { "promise.reached" } },
             { "stored_step", DefaultsValue(std::string("firstDictation")), false, { "firstDictation.reached" } },
             { "unknown_step", DefaultsValue(std::string("shortcut")), false, { "promise.reached" } },
             { "empty_step", DefaultsValue(std::string("")), false, { "promise.reached" } },
             { "complete", DefaultsValue(std::string("account")), true, {} },
         }) {
        // The defaults are shared by the cases, so the log and the step are cleared first;
        // otherwise milestones of the previous case would be counted again.
        defaults_.remove(LocalUsageStore::defaultKey);
        defaults_.remove(onboardingStepKey);
        if (c.stored)
            defaults_.set(onboardingStepKey, *c.stored);
        defaults_.set(onboardingCompleteKey, c.complete);
        auto model = makeModel();
        model->prepare();
        model->prepare(); // the window coming back records nothing more
        executor_.runUntilIdle();
        EXPECT_EQ(milestones(*model), c.expected) << c.name;
    }
}

TEST_F(Onboarding, AStoredTrialOfAnotherTypeIsNone)
{
    // A boolean under the text key is ignored, not converted to text.
    defaults_.set(onboardingTrialKey, true);
    EXPECT_FALSE(makeModel()->onboarding().onboardingTrialTranscript->has_value());
}

TEST_F(Onboarding, CloudConsentIsSavedUnlessTheOrganisationForbidsIt)
{
    // The library is loaded before consent changes, because consent is saved with it and read back
    // by a freshly loaded model.
    model_->library().loadLibrary();
    model_->engines().setCloudTranscriptionConsent(false);
    EXPECT_FALSE(*model_->engines().cloudTranscriptionConsent);
    EXPECT_FALSE(*loadedModel()->engines().cloudTranscriptionConsent) << "saved with the library";

    // Consent is already false at this point, so a refused attempt to set it to true shows in the
    // value as well as in the message.
    auto policy = *model_->account().teamPolicy;
    policy.disableCloudTranscription = true;
    model_->account().teamPolicy = policy;
    model_->engines().setCloudTranscriptionConsent(true);
    EXPECT_FALSE(*model_->engines().cloudTranscriptionConsent);
    EXPECT_EQ(*model_->authorizationMessage,
        std::optional<std::string>("La politique de votre organisation interdit la transcription cloud."));
}

} // namespace
} // namespace lumora
