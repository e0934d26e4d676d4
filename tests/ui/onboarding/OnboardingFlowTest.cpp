/*
 * Drives the onboarding view through a view graph and checks both what it draws and what it leaves
 * in the model, the stored defaults and the usage log. A test picks a step with goTo or a button
 * press, changes model or scripted permission state, then inspects the graph by node id and
 * compares texts with the French catalogue. The poll tests move time by advancing the executor,
 * while the installer test waits in real time for another thread. Several tests also call the
 * view's static functions directly on the same model, which checks a card's content apart from its
 * drawing.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "account/AccountModelFixture.hpp"
#include "account/AccountState.hpp"
#include "diagnostics/ASRProviderPreference.hpp"
#include "diagnostics/LocalUsageEvent.hpp"
#include "dictation/DictationState.hpp"
#include "dictation/EngineState.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "library/OnboardingState.hpp"
#include "platform/permissions/ScriptedSystemPermissions.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/Key.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "platform/ui/Views.hpp"
#include "ui/pages/onboarding/OnboardingView.hpp"

// The first-run flow over the real model, the loopback account peers, scripted permissions and the manual clock,
// worked through the inspector.

namespace lumora::test {
namespace {

using namespace std::chrono_literals;
using permissions::AuthorizationStatus;

class OnboardingFlow : public AccountModelTest {
protected:
    // The default member initialisers have already run when this body starts, so rebuild can use
    // the scripted system.
    OnboardingFlow() { rebuild(); }

    // A model whose Accessibility trust is the scripted system's, and the flow over it.
    void rebuild()
    {
        // The graph goes first because it holds a pointer that does not own the model. Left in
        // place, it would outlive the model it points to once makeModel puts another in its place.
        graph.reset();
        // The closure holds its own shared_ptr to the scripted system, so a later
        // setAccessibilityTrusted shows through to the model without another rebuild.
        makeModel(LumoraModel::Services {
            peers.defaults, executor, [system = system] { return system->isAccessibilityTrusted(false); } });
        // Set before the graph is built, so the view's first appearance already reads the scripted
        // permissions.
        model->onboarding().systemPermissions = system;
        // While this is true the account page shows its checking title instead of the signed-in
        // one. The account test turns it back on for that purpose.
        model->account().isRestoringSession = false;
        // The fixture's model remains the owner. The empty deleter only gives the view the
        // shared_ptr type it asks for, and the pointer is good until the next makeModel, which is
        // why it is renewed here.
        shared = std::shared_ptr<LumoraModel>(model.get(), [](LumoraModel*) {});
        graph = std::make_unique<ui::ViewGraph>(ui::View(OnboardingView {}).environmentObject(shared));
    }

    // Lays the graph out at the given size before handing back an inspector. The default of 1180
    // by 800 lies above the compact bounds of 1120 by 760, so tests that pass no size see the
    // regular layout.
    ui::Inspector inspect(ui::Size size = { 1180, 800 })
    {
        graph->update(size);
        return ui::Inspector(*graph, size);
    }
    // Searches for the id among the nodes, so a test can assert that something is absent as well
    // as present.
    bool shows(std::string const& id, ui::Size size = { 1180, 800 })
    {
        return inspect(size).exists([&](ui::Node const& n) { return n.id == id; });
    }
    std::string textOf(std::string const& id) { return inspect().byId(id).text(); }
    // Writes the step straight into the model, past the navigation buttons. No milestone is
    // recorded this way, so what milestones() returns comes from the presses a test makes.
    void goTo(OnboardingStep step) { model->onboarding().onboardingStep = step; }
    // Reads the outcomes back from the usage store in the order it returns them. An event without
    // an outcome shows up as a question mark, so it fails a comparison instead of disappearing
    // from the list.
    std::vector<std::string> milestones()
    {
        std::vector<std::string> outcomes;
        for (auto const& event : model->usageStore.loadEvents()) {
            if (event.kind == LocalUsageEvent::Kind::onboardingStep)
                outcomes.push_back(event.outcome.value_or("?"));
        }
        return outcomes;
    }
    // Expected texts are looked up in French, so they match only while the interface under test is
    // rendered in French as well.
    static std::string tr(std::string const& key, std::vector<std::string> const& arguments = {})
    {
        return localizedText(key, "fr", arguments);
    }

    // Outlives rebuild, so a grant scripted before a rebuild still holds for the next model. The
    // second half of the first poll test depends on that.
    std::shared_ptr<permissions::ScriptedSystemPermissions> system
        = std::make_shared<permissions::ScriptedSystemPermissions>();
    std::shared_ptr<LumoraModel> shared;
    // Declared last and therefore destroyed first, before the pointer above and before the base
    // fixture's model.
    std::unique_ptr<ui::ViewGraph> graph;
};

TEST_F(OnboardingFlow, TheLayoutFollowsTheWindowAtItsBounds)
{
    struct Case {
        char const* name;
        ui::Size size;
        bool compact;
    };
    // One point short in either direction is enough for the compact layout: 1119 wide fails on
    // width, 759 high fails on height, and exactly 1120 by 760 is already regular.
    for (auto const& c : {
             Case { "narrow_1119x760", { 1119, 760 }, true },
             Case { "low_1120x759", { 1120, 759 }, true },
             Case { "regular_1120x760", { 1120, 760 }, false },
         }) {
        auto const layout = onboardingLayout(c.size);
        EXPECT_EQ(layout.compact, c.compact) << c.name;
        EXPECT_EQ(
            layout, c.compact ? (OnboardingLayout { true, 26, 28, 28 }) : (OnboardingLayout { false, 32, 54, 48 }))
            << c.name;
        // The side panel and the compact bar exclude each other, so both are checked in every
        // case.
        EXPECT_EQ(shows("onboarding-side-panel", c.size), !c.compact) << c.name;
        EXPECT_EQ(shows("onboarding-compact-bar", c.size), c.compact) << c.name;
        EXPECT_EQ(inspect(c.size).byId("onboarding-headline").font().size, layout.headlineSize) << c.name;
    }
}

TEST_F(OnboardingFlow, ThePromiseStepOpensTheFlowWithoutABackButton)
{
    auto ui = inspect();
    EXPECT_TRUE(ui.hasText(tr("onboarding.panel.title")));
    EXPECT_EQ(ui.byId("onboarding-headline").text(), tr("onboarding.promise.headline"));
    EXPECT_EQ(ui.byId("onboarding-counter").text(), "1/6");
    EXPECT_FALSE(shows("onboarding-back"));
    EXPECT_EQ(ui.byId("onboarding-progress").accessibility().label,
        tr("onboarding.progress.stepLabel", { "1", "6", tr("onboarding.panel.title") }));
    // On the first of six steps the filled part is a sixth of the track, so a 300 point track
    // would have a 50 point fill. Half a point is allowed for rounding.
    auto const fill = ui.byId("onboarding-progress-step-1").frame().width;
    auto const track = ui.byId("onboarding-progress").frame().width;
    EXPECT_NEAR(fill, track / 6, 0.5);
    EXPECT_EQ(ui.byId("onboarding-primary").text(), tr("onboarding.action.begin"));
}

TEST_F(OnboardingFlow, TheBackButtonNamesThePreviousStepAndGoingBackRecordsNothingTwice)
{
    // The first press goes from the promise step to the account step and records account.reached.
    inspect().byId("onboarding-primary").press();
    auto ui = inspect();
    EXPECT_EQ(*model->onboarding().onboardingStep, OnboardingStep::account);
    auto back = ui.byId("onboarding-back");
    EXPECT_EQ(back.text(), tr("onboarding.navigation.back", { tr("onboarding.panel.title") }));
    // The spoken label also carries the number of the step it leads to, here 1, which the visible
    // text leaves out.
    EXPECT_EQ(back.accessibility().label, tr("onboarding.navigation.backLabel", { "1", tr("onboarding.panel.title") }));
    back.press();
    // A second round trip over the same two steps. Four presses in all leave two milestones,
    // because a step already reached is not recorded again.
    inspect().byId("onboarding-primary").press();
    inspect().byId("onboarding-back").press();
    EXPECT_EQ(milestones(), (std::vector<std::string> { "account.reached", "promise.reached" }));
    // The stored step follows every move, including backward ones, so it ends on the promise step
    // even though no new milestone was written.
    EXPECT_EQ(peers.defaults.stringForKey(onboardingStepKey), std::optional<std::string>("promise"));
}

TEST_F(OnboardingFlow, TheLastStepFinishesEvenWhenNotReadyAndRecordsItsMilestone)
{
    goTo(OnboardingStep::cloudOption);
    // This and the next settings take the engines away one by one: French rules out the system's
    // recogniser, then consent is off and the team policy forbids the cloud. No local engine is
    // marked as available either.
    model->library().languageMode = LanguageMode::french; // which the system's recogniser does not know
    model->engines().cloudTranscriptionConsent = false;
    // The policy is changed on a copy and assigned back whole, so the model gets one complete new
    // value.
    auto policy = *model->account().teamPolicy;
    policy.disableCloudTranscription = true;
    model->account().teamPolicy = policy;
    auto ui = inspect();
    // The warning about what is given up is on screen, yet the primary button below still finishes
    // the flow.
    EXPECT_TRUE(ui.hasText(tr("onboarding.skip.cloudOption")));
    auto primary = ui.byId("onboarding-primary");
    EXPECT_EQ(primary.accessibility().hint, tr("onboarding.navigation.finishHint"));
    EXPECT_EQ(primary.text(), tr("onboarding.action.finish"));
    ASSERT_TRUE(ui.sendKey(ui::kReturn)) << "Return is the primary button's";
    EXPECT_TRUE(*model->onboarding().hasCompletedOnboarding);
    // Completion is checked in the model and in the stored defaults, since the stored value is
    // what remains after the model is gone.
    EXPECT_EQ(peers.defaults.boolForKey(onboardingCompleteKey), std::optional<bool>(true));
    // There is no cloudOption.reached here because goTo set the step; finishing records a
    // completed milestone.
    EXPECT_EQ(milestones(), (std::vector<std::string> { "cloudOption.completed" }));
}

TEST_F(OnboardingFlow, TheTryOutIsTakenOnTheFirstDictationStepOnlyAndBlankTextIsIgnored)
{
    // On the promise step a new transcript must not be taken as the try-out, so the trial stays
    // empty after the redraw.
    inspect();
    model->dictation().transcript = std::string("Texte sur la promesse");
    inspect();
    EXPECT_FALSE(model->onboarding().onboardingTrialTranscript->has_value());

    goTo(OnboardingStep::firstDictation);
    inspect();
    // Kept without the white space at either end: two leading spaces, a trailing space and a
    // newline are dropped, which leaves "Premier essai".
    model->dictation().transcript = std::string("  Premier essai \n");
    inspect();
    // A transcript of white space alone neither replaces nor clears the trial already taken.
    model->dictation().transcript = std::string(" \n\t ");
    auto ui = inspect();
    EXPECT_EQ(*model->onboarding().onboardingTrialTranscript, std::optional<std::string>("Premier essai"));
    EXPECT_EQ(peers.defaults.stringForKey(onboardingTrialKey), std::optional<std::string>("Premier essai"));
    EXPECT_TRUE(ui.hasText("Premier essai"));
}

TEST_F(OnboardingFlow, TheFootnoteShowsOnThePermissionsStepOnly)
{
    // Walks all six steps, so a footnote on a wrong step is reported under that step's raw value.
    for (auto const step : { OnboardingStep::promise, OnboardingStep::account, OnboardingStep::permissions,
             OnboardingStep::localModel, OnboardingStep::firstDictation, OnboardingStep::cloudOption }) {
        goTo(step);
        EXPECT_EQ(shows("onboarding-footnote"), step == OnboardingStep::permissions) << rawValue(step);
    }
}

// The poll runs on the manual clock: a pass every 0.8 s while either grant is missing.
TEST_F(OnboardingFlow, ThePollTurnsLiveInsertionOnOnlyWhenItSeesTheGrantFirst)
{
    model->insertion().liveInsertionEnabled = false;
    inspect();
    // Lets the work started by the view's appearance finish while trust is still missing. The
    // grant below can then be noticed only by a later pass of the poll.
    executor.runUntilIdle();
    system->setAccessibilityTrusted(true);
    // At 700 ms no pass is due yet and the model still holds the old answer. The next 100 ms reach
    // the 0.8 s mark, and that pass sees the grant and switches live insertion on.
    executor.advance(700ms);
    EXPECT_FALSE(*model->onboarding().accessibilityGranted);
    executor.advance(100ms);
    EXPECT_TRUE(*model->onboarding().accessibilityGranted);
    EXPECT_TRUE(*model->insertion().liveInsertionEnabled);

    // Granted before the flow shows: the appearance's refresh sees it, and the poll changes nothing.
    rebuild();
    // Switched off again because rebuild made a new model. Trust is still granted, as the scripted
    // system was kept.
    model->insertion().liveInsertionEnabled = false;
    inspect();
    // Two seconds leave room for passes at 0.8 s and 1.6 s, so a poll that was still running would
    // have had its chance to change the setting.
    executor.advance(2s);
    EXPECT_TRUE(*model->onboarding().accessibilityGranted);
    EXPECT_FALSE(*model->insertion().liveInsertionEnabled);
}

TEST_F(OnboardingFlow, ThePollStopsAtTwoOfTwoAndWithTheView)
{
    inspect();
    executor.runUntilIdle();
    // With one grant of two the poll goes on, which is how the Accessibility grant is found 800 ms
    // later.
    system->setMicrophoneStatus(AuthorizationStatus::authorized);
    executor.advance(800ms);
    EXPECT_TRUE(*model->onboarding().microphoneGranted);
    system->setAccessibilityTrusted(true);
    executor.advance(800ms);
    inspect(); // the grant redraws the view: the poll is restarted and ends at once
    executor.runUntilIdle();
    // The model would lose its microphone grant if another pass read this denial. Five seconds
    // would hold six passes, at 0.8 s up to 4.8 s.
    system->setMicrophoneStatus(AuthorizationStatus::denied);
    executor.advance(5s);
    EXPECT_TRUE(*model->onboarding().microphoneGranted) << "no pass after two of two";

    // Replaces the flow with an empty view while graph and model live on. Trust is withdrawn
    // afterwards, so a pass still running would turn the model's flag to false.
    graph->setRoot(ui::View(ui::emptyView()).environmentObject(shared));
    system->setAccessibilityTrusted(false);
    system->setMicrophoneStatus(AuthorizationStatus::authorized);
    inspect();
    executor.runUntilIdle();
    executor.advance(5s);
    EXPECT_TRUE(*model->onboarding().accessibilityGranted) << "no pass once the flow has left the screen";
}

TEST_F(OnboardingFlow, TheAccountPageChecksSignsInEmbeddedAndGivesReturnToTheForm)
{
    goTo(OnboardingStep::account);
    model->account().isRestoringSession = true;
    model->account().accountEmail = std::string("ana@orvalin.test");
    // A find result of 0 means the card's text begins with the checking title. An address is
    // already set, so restoring takes precedence over being signed in.
    EXPECT_EQ(textOf("onboarding-account-card").find(tr("onboarding.account.checking.title")), 0u);
    model->account().isRestoringSession = false;
    EXPECT_TRUE(inspect().hasText(tr("onboarding.account.signedIn.title", { "ana@orvalin.test" })));
    inspect().byId("onboarding-sign-out").press();

    auto ui = inspect();
    EXPECT_TRUE(shows("onboarding-sign-in"));
    EXPECT_FALSE(shows("onboarding-account-card"));
    EXPECT_FALSE(shows("sign-in-top-bar")) << "the embedded form alone";
    // The form is still empty, so submitting it must produce an inline error. If Return had gone
    // to the page's primary button, no error would show and the step could have changed.
    ASSERT_TRUE(ui.sendKey(ui::kReturn));
    EXPECT_TRUE(shows("sign-in-inline-error")) << "Return went to the form's submit";
    EXPECT_EQ(*model->onboarding().onboardingStep, OnboardingStep::account);

    // The account is created at the loopback service only now, so the sign-in that follows has a
    // user to match.
    peers.auth.addUser("ana@orvalin.test", "motdepasse");
    ui.byId("sign-in-email").type("ana@orvalin.test");
    ui.byId("sign-in-password").type("motdepasse");
    inspect().byId("sign-in-submit").press();
    // The sign-in is answered by the loopback service, so the page is read only after settle.
    settle();
    EXPECT_TRUE(inspect().hasText(tr("onboarding.account.signedIn.title", { "ana@orvalin.test" })));
}

TEST_F(OnboardingFlow, ThePermissionRowsCountTheMicrophoneAndAccessibilityOnly)
{
    goTo(OnboardingStep::permissions);
    // Speech recognition is granted on purpose: the summary must still say 0 of 2, because that
    // row is not counted.
    system->setSpeechRecognitionStatus(AuthorizationStatus::authorized);
    EXPECT_EQ(inspect().byId("onboarding-permissions").accessibility().label,
        tr("onboarding.permissions.summary", { "0", "2" }));
    // The scripted trust only answers yes or no. The model reports a missing grant as denied,
    // while the view presents the same state as not determined.
    EXPECT_EQ(model->onboarding().permissionStatus(MacPermission::accessibility), OnboardingPermissionStatus::denied);
    EXPECT_EQ(OnboardingView::permissionStatus(*model, MacPermission::accessibility),
        OnboardingPermissionStatus::notDetermined);
    system->setMicrophoneStatus(AuthorizationStatus::authorized);
    model->onboarding().refreshSystemAuthorizations(); // as the poll does
    EXPECT_EQ(inspect().byId("onboarding-permissions").accessibility().label,
        tr("onboarding.permissions.summary", { "1", "2" }));

    // Nothing refreshes the model between this line and the check, so the view's status has to
    // come from the system's current answer and not from the grant the model has stored.
    system->setMicrophoneStatus(AuthorizationStatus::denied);
    EXPECT_EQ(OnboardingView::permissionStatus(*model, MacPermission::microphone), OnboardingPermissionStatus::denied);
}

TEST_F(OnboardingFlow, TheLocalModelPageShowsAnyInstalledEngineAndTheInstallersClearError)
{
    goTo(OnboardingStep::localModel);
    auto card = OnboardingView::localModelCard(shared);
    EXPECT_EQ(card.tone, OnboardingStatusCard::Tone::action);
    // Installing is not offered during a recording, so the button stays on the page but is
    // disabled.
    model->dictation().isRecording = true;
    EXPECT_FALSE(inspect().byId("onboarding-install").enabled());
    model->dictation().isRecording = false;

    inspect().byId("onboarding-install").press();
    // The installer fails on another thread (no model hub here), which takes as long as the machine's load makes it.
    auto const deadline = std::chrono::steady_clock::now() + 60s;
    // The loop keeps running the executor so that work handed back by the installer's thread can
    // reach the model. The deadline turns an installer that never ends into a failed assertion
    // below instead of a hang.
    while (*model->engines().isInstallingParakeet && std::chrono::steady_clock::now() < deadline) {
        executor.runUntilIdle();
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_FALSE(*model->engines().isInstallingParakeet);
    // Has to be an assertion that ends the test, because the message is dereferenced twice further
    // down: once for the observed property and once for the optional inside it.
    ASSERT_TRUE(model->engines().parakeetMessage->has_value());
    card = OnboardingView::localModelCard(shared);
    EXPECT_EQ(card.tone, OnboardingStatusCard::Tone::action) << "the install card comes back";
    EXPECT_EQ(card.detail, **model->engines().parakeetMessage);

    model->engines().parakeetMessage = std::nullopt;
    // Whisper alone is enough for the done card, although the install above was for Parakeet.
    model->engines().localWhisperAvailable = true;
    card = OnboardingView::localModelCard(shared);
    EXPECT_EQ(card.tone, OnboardingStatusCard::Tone::done);
    EXPECT_EQ(card.detail, tr("onboarding.localModel.installed.detail"));
}

TEST_F(OnboardingFlow, TheTryOutButtonFollowsTheRecordStateAndOffersTheEngineOnlyForItsBlocker)
{
    goTo(OnboardingStep::firstDictation);
    // With the microphone missing, the caption names that blocker and the way back to the engine
    // page stays hidden.
    model->onboarding().microphoneGranted = false;
    auto ui = inspect();
    EXPECT_FALSE(ui.byId("onboarding-trial-record").enabled());
    EXPECT_EQ(ui.byId("onboarding-trial-caption").text(), tr("home.blocker.microphone"));
    EXPECT_FALSE(shows("onboarding-back-to-engine"));

    model->onboarding().microphoneGranted = true;
    // Cloud only without consent leaves no usable engine. Accessibility is missing as well, but
    // the engine blocker is reported ahead of it.
    model->engines().asrProviderPreference = ASRProviderPreference::cloudOnly;
    model->engines().cloudTranscriptionConsent = false;
    // Confirms the blocker before the page is checked, so a change in the blockers' order fails
    // here and not in a puzzling way further down.
    ASSERT_EQ(model->dictationBlocker()->kind, DictationBlocker::Kind::engine);
    EXPECT_FALSE(inspect().byId("onboarding-trial-record").enabled());
    inspect().byId("onboarding-back-to-engine").press();
    EXPECT_EQ(*model->onboarding().onboardingStep, OnboardingStep::localModel);
    goTo(OnboardingStep::firstDictation);
    // The second press reaches the engine page again without adding a milestone, so the list below
    // has a single entry.
    inspect().byId("onboarding-back-to-engine").press();
    EXPECT_EQ(milestones(), (std::vector<std::string> { "localModel.reached" }));

    goTo(OnboardingStep::firstDictation);
    // Consent makes the cloud usable and leaves Accessibility as the remaining blocker. The
    // try-out ignores that one: the button is enabled and there is neither caption nor shortcut.
    model->engines().cloudTranscriptionConsent = true;
    ASSERT_EQ(model->dictationBlocker()->kind, DictationBlocker::Kind::accessibility);
    EXPECT_TRUE(ui.byId("onboarding-trial-record").enabled()) << "Accessibility does not block the try-out";
    EXPECT_FALSE(shows("onboarding-trial-caption"));
    EXPECT_FALSE(shows("onboarding-back-to-engine"));

    model->dictation().isRecording = true;
    EXPECT_EQ(ui.byId("onboarding-trial-record").text(), tr("home.record.stop"));
    EXPECT_TRUE(shows("onboarding-listening"));
}

TEST_F(OnboardingFlow, TheTryOutResultNamesItsInsertionOutcome)
{
    struct Case {
        DictationInsertionOutcome outcome;
        char const* key;
    };
    // An outcome of idle and one of notRequested share a single text; the other three have their
    // own.
    for (auto const& c : {
             Case { DictationInsertionOutcome::idle, "onboarding.firstDictation.insertion.idle" },
             Case { DictationInsertionOutcome::notRequested, "onboarding.firstDictation.insertion.idle" },
             Case { DictationInsertionOutcome::inserted, "onboarding.firstDictation.insertion.inserted" },
             Case {
                 DictationInsertionOutcome::copiedForManualPaste, "onboarding.firstDictation.insertion.copied.macos" },
             Case { DictationInsertionOutcome::failed, "onboarding.firstDictation.insertion.failed" },
         })
        EXPECT_EQ(OnboardingView::trialInsertionKey(c.outcome), c.key) << c.key;
    goTo(OnboardingStep::firstDictation);
    EXPECT_FALSE(shows("onboarding-trial-result"));
    // Setting the trial in the model is enough to bring up the result. No insertion has taken
    // place, so it carries the idle text.
    model->onboarding().onboardingTrialTranscript = std::string("Bonjour");
    EXPECT_EQ(textOf("onboarding-trial-insertion"), tr("onboarding.firstDictation.insertion.idle"));
}

// The sentence to try is proposed in the language the dictation is handed to its engine, not the interface's.
TEST_F(OnboardingFlow, TheTryOutProposesASentenceInTheDictationsLanguage)
{
    goTo(OnboardingStep::firstDictation);
    struct Case {
        char const* name;
        LanguageMode language;
        std::string sentence;
    };
    // German has no entry in the catalogue, so the French sentence is expected for it, the same as
    // for French itself.
    for (auto const& c :
        { Case { "english", LanguageMode::english, localizedText("onboarding.firstDictation.prompt.detail", "en") },
            Case { "french", LanguageMode::french, tr("onboarding.firstDictation.prompt.detail") },
            Case {
                "german_not_in_the_catalog", LanguageMode::german, tr("onboarding.firstDictation.prompt.detail") } }) {
        model->library().languageMode = c.language;
        EXPECT_TRUE(inspect().hasText(c.sentence)) << c.name;
    }
}

// Declining the cloud says nothing can dictate only when the routing finds no engine: the system's recogniser
// (English only) dictates English without any local engine or cloud.
TEST_F(OnboardingFlow, DecliningTheCloudWarnsOnlyWhenNothingElseDictates)
{
    goTo(OnboardingStep::cloudOption);
    // Loaded before a case sets its language, so loading cannot replace the language under test.
    model->library().loadLibrary();
    model->engines().cloudTranscriptionConsent = false;
    struct Case {
        char const* name;
        LanguageMode language;
        bool dictates;
    };
    for (auto const& c : { Case { "english_the_system_recogniser", LanguageMode::english, true },
             Case { "french_no_engine", LanguageMode::french, false } }) {
        model->library().languageMode = c.language;
        EXPECT_EQ(OnboardingView::cloudOptionCard(shared).secondary,
            c.dictates ? std::nullopt : std::optional<std::string>(tr("onboarding.cloudOption.declined.warning")))
            << c.name;
        // The skip notice on the page must agree with the card's warning: both appear for French
        // and neither for English.
        EXPECT_EQ(inspect().hasText(tr("onboarding.skip.cloudOption")), !c.dictates) << c.name;
    }
    // On the engine page the system's recogniser does not remove the notice but changes it to the
    // variant that mentions the system.
    goTo(OnboardingStep::localModel);
    model->library().languageMode = LanguageMode::english;
    EXPECT_TRUE(inspect().hasText(tr("onboarding.skip.localModel.system")));
    EXPECT_FALSE(inspect().hasText(tr("onboarding.skip.localModel")));
}

TEST_F(OnboardingFlow, TheCloudPageFollowsConsentPolicyAndLocalEngines)
{
    goTo(OnboardingStep::cloudOption);
    model->library().loadLibrary();
    model->library().languageMode = LanguageMode::french; // which the system's recogniser does not know
    model->engines().cloudTranscriptionConsent = false;
    auto card = OnboardingView::cloudOptionCard(shared);
    EXPECT_EQ(card.secondary, std::optional<std::string>(tr("onboarding.cloudOption.declined.warning")));
    // One local engine is enough to drop the warning while the cloud is still declined.
    model->engines().localParakeetAvailable = true;
    EXPECT_EQ(OnboardingView::cloudOptionCard(shared).secondary, std::nullopt);

    inspect().byId("onboarding-cloud-allow").press();
    EXPECT_TRUE(*model->engines().cloudTranscriptionConsent);
    EXPECT_EQ(OnboardingView::cloudOptionCard(shared).tone, OnboardingStatusCard::Tone::done);
    inspect().byId("onboarding-cloud-withdraw").press();
    EXPECT_FALSE(*model->engines().cloudTranscriptionConsent);

    auto policy = *model->account().teamPolicy;
    policy.disableCloudTranscription = true;
    model->account().teamPolicy = policy;
    // The policy outranks consent, so the card has the same blocked title and neutral tone whether
    // consent was given or not.
    for (bool const consent : { false, true }) {
        model->engines().cloudTranscriptionConsent = consent;
        card = OnboardingView::cloudOptionCard(shared);
        EXPECT_EQ(card.title, tr("onboarding.cloudOption.blocked.title")) << consent;
        EXPECT_EQ(card.tone, OnboardingStatusCard::Tone::neutral) << consent;
    }
}

} // namespace
} // namespace lumora::test
