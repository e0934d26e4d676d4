/*
 * Follows a dictation start from the shortcut, the menu or a permission prompt up to the
 * recogniser, or to the refusal that takes its place. A shortcut press is first read according to
 * the shortcut mode; if the app's own window is in front, the start then waits 200 ms while the
 * editor is brought back. After that startDictation weighs account, policy, permissions and
 * consent before anything records. Gesture tests enter at the trigger handlers, whereas refusal
 * and failure tests call startDictation directly. The recogniser's starts, stops and cancels are
 * running totals within one test, so later checks include earlier sessions.
 */
#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "account/AccountState.hpp"
#include "audio/CaptureState.hpp"
#include "audio/SpeechRecognitionError.hpp"
#include "dictation/ConfiguredCloudService.hpp"
#include "dictation/DictationProviderRelay.hpp"
#include "dictation/DictationStartFixture.hpp"
#include "dictation/DictationState.hpp"
#include "dictation/EngineState.hpp"
#include "dictation/RefusalAdvice.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "library/OnboardingState.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
using PermissionAnswer = permissions::AuthorizationStatus;

// Adds scripted gestures to the start fixture, shared by the plain tests and by the two timeline
// suites.
class DictationTrigger : public test::DictationStartFixture {
protected:
    // One step of a gesture: a press or a release of the shortcut, after a pause of the given length.
    struct GestureStep {
        // Counted from the previous step, not from the beginning of the gesture.
        std::chrono::milliseconds after;
        bool press;
    };

    // Lets the pause pass first and then acts, so a timer that falls due within the pause runs
    // before the press or release, as it would for a real user. Draining the executor after each
    // step keeps work left by one step from mixing with the next.
    void play(std::vector<GestureStep> const& steps)
    {
        for (auto const& step : steps) {
            executor_.advance(step.after);
            if (step.press) {
                model->dictation().handleDictationTrigger(true);
            } else {
                model->dictation().handleDictationTriggerRelease();
            }
            executor_.runUntilIdle();
        }
    }
};

// One gesture and the totals it must leave. Both timeline suites use it, with the editor in front
// and with the app's own window in front.
struct GestureTimeline {
    std::string name;
    ShortcutMode mode;
    // Runs in parallel with pauses: the tests index both lists by this one's size, so pauses needs
    // at least as many entries.
    std::vector<bool> presses; // true: press, false: release
    std::vector<std::chrono::milliseconds> pauses; // before each step
    int starts;
    int stops;
    int cancels;
    // State once the timeline is over. A timeline may end with the key still down, in which case a
    // hold is expected to be recording.
    bool recordingAtEnd;
};

class DictationGestureTimeline : public DictationTrigger, public testing::WithParamInterface<GestureTimeline> { };

TEST_P(DictationGestureTimeline, StartsStopsAndCancelsAsTheModeReadsThem)
{
    auto const& timeline = GetParam();
    // Set before the first press, because the mode decides how that press is read.
    model->shortcutMode = timeline.mode;
    std::vector<GestureStep> steps;
    // Pairs the two lists into steps: pauses { 0ms, 100ms } with presses { true, false } become a
    // press at once and a release 100 ms later.
    for (std::size_t i = 0; i < timeline.presses.size(); ++i) {
        steps.push_back({ timeline.pauses[i], timeline.presses[i] });
    }
    play(steps);
    EXPECT_EQ(recognizer.starts, timeline.starts);
    EXPECT_EQ(recognizer.stops, timeline.stops);
    EXPECT_EQ(recognizer.cancels, timeline.cancels);
    EXPECT_EQ(*model->dictation().isRecording, timeline.recordingAtEnd);
}

// In the hands-free row the presses fall at 0, 500 and 3600 ms and the releases at 100 and 600 ms.
// The first tap starts and is cancelled, the second comes exactly 400 ms after the release and
// still counts, and the third press stops: 2 starts, 1 stop, 1 cancel. With 401 ms the second
// press is a fresh hold instead. A hold of 250 ms counts as long, one of 100 ms as a tap.
INSTANTIATE_TEST_SUITE_P(Modes, DictationGestureTimeline,
    testing::Values(
        // Each press toggles; releases do nothing.
        GestureTimeline {
            "toggle", ShortcutMode::toggle, { true, false, true, false }, { 0ms, 100ms, 2s, 100ms }, 1, 1, 0, false },
        // A press while recording is ignored; the release stops.
        GestureTimeline { "hold", ShortcutMode::hold, { true, true, false }, { 0ms, 1s, 1s }, 1, 1, 0, false },
        // A long press is push-to-talk.
        GestureTimeline {
            "holdOrDoubleTapHeld", ShortcutMode::holdOrDoubleTap, { true, false }, { 0ms, 250ms }, 1, 1, 0, false },
        // A short tap starts then cancels; a second tap within 0.4 s starts hands-free and its release keeps
        // recording; the next press stops.
        GestureTimeline { "holdOrDoubleTapHandsFree", ShortcutMode::holdOrDoubleTap, { true, false, true, false, true },
            { 0ms, 100ms, 400ms, 100ms, 3s }, 2, 1, 1, false },
        GestureTimeline { "holdOrDoubleTapHandsFreeStillRecording", ShortcutMode::holdOrDoubleTap,
            { true, false, true, false }, { 0ms, 100ms, 300ms, 5s }, 2, 0, 1, true },
        // A second tap after the 0.4 s window is a new hold.
        GestureTimeline { "holdOrDoubleTapLateSecondTap", ShortcutMode::holdOrDoubleTap, { true, false, true },
            { 0ms, 100ms, 401ms }, 2, 0, 1, true }),
    [](testing::TestParamInfo<GestureTimeline> const& info) { return info.param.name; });

// The same gestures with Orvalin's own window in front: every start waits 0.2 s for the editor to settle in front.
class RefocusGestureTimeline : public DictationTrigger, public testing::WithParamInterface<GestureTimeline> { };

// The start is only pending during the wait, so a release or a second press has no recording to
// stop. It has to withdraw the pending start, or the microphone would open after the user had let
// go.
TEST_P(RefocusGestureTimeline, AReleaseOrStopDuringTheRefocusWithdrawsTheStart)
{
    auto const& timeline = GetParam();
    // Brings the app's own window to the front and lets that change be noticed before the first
    // press, which is what makes the start wait.
    desk.workspace.activate(desk.own());
    executor_.runUntilIdle();
    model->shortcutMode = timeline.mode;
    std::vector<GestureStep> steps;
    for (std::size_t i = 0; i < timeline.presses.size(); ++i) {
        steps.push_back({ timeline.pauses[i], timeline.presses[i] });
    }
    play(steps);
    // Goes far beyond the 200 ms wait, so a start that was not withdrawn would show up in the
    // count.
    executor_.advance(2s);
    EXPECT_EQ(recognizer.starts, timeline.starts);
    EXPECT_EQ(*model->dictation().isRecording, timeline.recordingAtEnd) << "the microphone stays closed";
    // Holds for withdrawn and completed starts alike; a flag left set would make later triggers
    // look like ones to drop.
    EXPECT_FALSE(model->dictation().isRestoringExternalFocus);
}

// The first three rows end the gesture at 100 or 150 ms, before the start is due at 200 ms, and
// expect no start. In the last the release comes at 1000 ms, 800 ms after the recording began, so
// it is an ordinary stop.
INSTANTIATE_TEST_SUITE_P(Modes, RefocusGestureTimeline,
    testing::Values(
        GestureTimeline { "holdTapOf100ms", ShortcutMode::hold, { true, false }, { 0ms, 100ms }, 0, 0, 0, false },
        GestureTimeline {
            "doubleTapModeTap", ShortcutMode::holdOrDoubleTap, { true, false }, { 0ms, 100ms }, 0, 0, 0, false },
        GestureTimeline {
            "toggleStartThenStopWithin200ms", ShortcutMode::toggle, { true, true }, { 0ms, 150ms }, 0, 0, 0, false },
        // Held past the refocus, the dictation starts and its release stops it.
        GestureTimeline { "holdPastTheRefocus", ShortcutMode::hold, { true, false }, { 0ms, 1s }, 1, 1, 0, false }),
    [](testing::TestParamInfo<GestureTimeline> const& info) { return info.param.name; });

TEST_F(DictationTrigger, ACancelDuringTheRefocusWithdrawsTheStart)
{
    desk.workspace.activate(desk.own());
    executor_.runUntilIdle();
    model->dictation().handleDictationTrigger(false);
    // Half of the 200 ms wait, so the cancel arrives while the start is still pending.
    executor_.advance(100ms);
    model->dictation().overlayCancelAction();
    executor_.advance(1s);
    EXPECT_EQ(recognizer.starts, 0);
    // Shows that the cancel withdrew one start only and left no state that blocks the next.
    model->dictation().handleDictationTrigger(false);
    executor_.advance(200ms);
    EXPECT_EQ(recognizer.starts, 1) << "the next press starts as usual";
}

TEST_F(DictationTrigger, VoiceCommandShortcutStartsInCommandModeAndTheMenuAlwaysToggles)
{
    model->dictation().handleVoiceCommandTrigger(true);
    EXPECT_TRUE(*model->dictation().isRecording);
    EXPECT_TRUE(*model->dictation().commandModeArmed);
    // Holding for a full second makes this a long press, so the release below is read as the end
    // of a push-to-talk.
    executor_.advance(1s);
    model->dictation().handleVoiceCommandTrigger(false);
    EXPECT_EQ(recognizer.stops, 1) << "a held voice-command shortcut stops on release";

    // In hold mode a second press during a recording is ignored. Choosing that mode shows that the
    // menu command does not go through the gesture reading: its second call still stops.
    model->shortcutMode = ShortcutMode::hold;
    model->perform(OrvalinCommand::toggleDictation);
    EXPECT_TRUE(*model->dictation().isRecording);
    // Command mode belongs to the dictation started by the voice-command shortcut and must not
    // carry over to one started from the menu.
    EXPECT_FALSE(*model->dictation().commandModeArmed);
    model->perform(OrvalinCommand::toggleDictation);
    EXPECT_FALSE(*model->dictation().isRecording) << "the menu toggles whatever the shortcut mode";
}

TEST_F(DictationTrigger, EscapeCancelsOnlyARunningOrFinalisingDictation)
{
    // With nothing running, Escape must not reach the recogniser.
    model->dictation().handleCommandModeEscape();
    EXPECT_EQ(recognizer.cancels, 0);
    model->dictation().handleVoiceCommandTrigger(true);
    model->dictation().handleCommandModeEscape();
    EXPECT_EQ(recognizer.cancels, 1);
    EXPECT_FALSE(*model->dictation().isRecording);
    // The gesture is back to its initial value although the key was never released, so the release
    // that follows physically is not taken for the end of a running hold.
    EXPECT_EQ(model->dictation().voiceCommandGesture, DictationGestureRecognizer {});
}

TEST_F(DictationTrigger, OwnWindowInFrontBringsTheEditorBackAndStartsLaterDroppingASecondTrigger)
{
    desk.workspace.activate(desk.own());
    executor_.runUntilIdle();
    // The tracker still names the editor although the app's own window is now in front; that
    // remembered application is the one to bring back.
    ASSERT_EQ(tracker.lastApplication(), desk.editor);

    model->dictation().handleDictationTrigger(true);
    EXPECT_TRUE(model->dictation().isRestoringExternalFocus);
    EXPECT_EQ(recognizer.starts, 0) << "the start waits for the editor to settle in front";
    // The editor comes to the front at once; only the start is delayed.
    EXPECT_EQ(desk.workspace.frontmostApplication(), desk.editor);
    // A second trigger that reaches the reactivation step while the first is pending is dropped.
    desk.workspace.activate(desk.own());
    executor_.runUntilIdle();
    // Calls the gate directly, past the trigger handler, to reach the reactivation step a second
    // time. The app's own window staying in front proves the drop, since a handled trigger would
    // have brought the editor forward.
    model->dictation().beginDictationGate(false);
    EXPECT_EQ(desk.workspace.frontmostApplication(), desk.own());

    // Measured from the first trigger: 199 ms is one short, and the next millisecond completes
    // 200. The dropped trigger neither restarts nor extends the wait.
    executor_.advance(199ms);
    EXPECT_EQ(recognizer.starts, 0);
    executor_.advance(1ms);
    EXPECT_EQ(recognizer.starts, 1);
    EXPECT_FALSE(model->dictation().isRestoringExternalFocus);
    executor_.advance(1s);
    EXPECT_EQ(recognizer.starts, 1) << "the dropped trigger never starts a second dictation";
}

TEST_F(DictationTrigger, StartsAtOnceWithoutATrackedApplicationOrWithTheEditorInFront)
{
    model->dictation().handleDictationTrigger(false);
    EXPECT_EQ(recognizer.starts, 1) << "the editor is in front: nothing to bring back";
    // Ends the first recording, so that the next trigger is a start again and the count can reach
    // 2.
    model->dictation().handleDictationTrigger(false);

    // The tracked editor is gone, so waiting for it would be pointless: the start goes ahead at
    // once with the app's own window in front.
    desk.editor->terminate();
    desk.workspace.activate(desk.own());
    executor_.runUntilIdle();
    model->dictation().handleDictationTrigger(false);
    EXPECT_EQ(recognizer.starts, 2) << "a terminated application is not brought back";
    EXPECT_FALSE(model->dictation().isRestoringExternalFocus);
}

// Refusals: each sets its one message and nothing records.
struct StartRefusal {
    std::string name;
    // Puts the one obstacle in place. It receives the fixture by reference and runs inside the
    // test body, after the model has been built.
    std::function<void(test::DictationStartFixture&)> arrange;
    bool operationMessage; // else authorizationMessage
    std::function<std::string()> text; // read from the catalog once the test runs
    // The complete list of error outcomes expected. Empty means that the refusal is shown to the
    // user but not recorded as an error.
    std::vector<std::string> errorEvents;
};

class DictationStartRefusal : public test::DictationStartFixture, public testing::WithParamInterface<StartRefusal> { };

TEST_P(DictationStartRefusal, SetsOneMessageAndStartsNothing)
{
    auto const& refusal = GetParam();
    refusal.arrange(*this);
    // Skips the gesture and refocus stages, so whatever keeps the recogniser from starting comes
    // from the checks in the start itself.
    model->dictation().startDictation(false);
    executor_.runUntilIdle();

    EXPECT_EQ(recognizer.starts, 0);
    EXPECT_FALSE(*model->dictation().isRecording);
    // A refusal is not a failed dictation: the status keeps its default value, whereas an error
    // thrown during the start turns it into failed.
    EXPECT_EQ(*model->dictation().dictationStatus, DictationStatus {});
    // The two messages swap roles with the row, so the same checks prove both that the right one
    // is set and that the other stays empty.
    auto const& set = refusal.operationMessage ? model->operationMessage : model->authorizationMessage;
    auto const& untouched = refusal.operationMessage ? model->authorizationMessage : model->operationMessage;
    EXPECT_EQ(*set, refusal.text());
    test::expectAdviceNamesOnlyOfferedChoices(refusal.text());
    EXPECT_FALSE(untouched->has_value());
    // Matters above all for the row where policy forbids the cloud: asking for consent there would
    // offer something the team does not allow.
    EXPECT_FALSE(*model->engines().cloudConsentPromptPresented);
    EXPECT_EQ(outcomesOf(LocalUsageEvent::Kind::error), refusal.errorEvents);
}

// Takes local Whisper out of the choice, so the start falls to the system recogniser, and marks
// speech as not yet granted, so that its permission is looked up.
void routeToSystemRecogniser(test::DictationStartFixture& fixture)
{
    fixture.model->engines().localWhisperAvailable = false;
    fixture.model->onboarding().speechGranted = false;
}

// The denied and the restricted microphone share one text and one event. Only the permission rows
// record an error; being signed out or held back by policy does not.
INSTANTIATE_TEST_SUITE_P(Table, DictationStartRefusal,
    testing::Values(StartRefusal { "notSignedIn", [](auto& f) { f.model->account().accountEmail = std::nullopt; },
                        false, [] { return localizedText("desktop.refusal.signIn", uiLanguageCode()); }, {} },
        StartRefusal { "microphoneDenied",
            [](auto& f) { f.permissions->setMicrophoneStatus(PermissionAnswer::denied); }, false,
            [] { return localizedText("desktop.refusal.microphoneDenied", uiLanguageCode()); },
            { "permission_microphone" } },
        StartRefusal { "microphoneRestricted",
            [](auto& f) { f.permissions->setMicrophoneStatus(PermissionAnswer::restricted); }, false,
            [] { return localizedText("desktop.refusal.microphoneDenied", uiLanguageCode()); },
            { "permission_microphone" } },
        StartRefusal { "speechDenied",
            [](auto& f) {
                routeToSystemRecogniser(f);
                // Needs the routing above first: without it the speech permission is not what
                // decides the start.
                f.permissions->setSpeechRecognitionStatus(PermissionAnswer::denied);
            },
            false, [] { return localizedText("desktop.refusal.speechDenied", uiLanguageCode()); },
            { "permission_speech" } },
        StartRefusal { "cloudForbiddenByPolicy",
            [](auto& f) {
                test::configureCloudService(*f.model); // a cloud service the policy forbids
                // Cloud only leaves no other engine to fall back on, so the policy has to end in a
                // refusal.
                f.model->engines().asrProviderPreference = ASRProviderPreference::cloudOnly;
                TeamPolicy policy;
                policy.disableCloudTranscription = true;
                f.model->account().teamPolicy = policy;
            },
            false, [] { return localizedText("desktop.refusal.cloudForbidden", uiLanguageCode()); }, {} }),
    [](testing::TestParamInfo<StartRefusal> const& info) { return info.param.name; });

TEST_F(DictationTrigger, SystemRecogniserWithSpeechGrantedAsksNothing)
{
    routeToSystemRecogniser(*this);
    model->onboarding().speechGranted = true;
    // Contradicts the granted flag on purpose. The recording still starts and no request is
    // pending, so the model's own flag settles the matter and the system status is not consulted.
    permissions->setSpeechRecognitionStatus(PermissionAnswer::denied);
    model->dictation().startDictation(false);
    EXPECT_EQ(recognizer.starts, 1);
    EXPECT_EQ(permissions->pendingRequests(), 0u);
}

TEST_F(DictationTrigger, CloudConsentShowsThePromptWithoutAMessage)
{
    test::configureCloudService(*model); // a cloud service to consent to
    model->engines().asrProviderPreference = ASRProviderPreference::cloudOnly;
    // An older message, planted to show that the prompt replaces it; otherwise the user would see
    // a stale refusal next to the question.
    model->authorizationMessage = std::string("ancien");
    model->dictation().startDictation(false);
    EXPECT_TRUE(*model->engines().cloudConsentPromptPresented);
    EXPECT_FALSE(model->authorizationMessage->has_value());
    EXPECT_EQ(recognizer.starts, 0);
}

// The system answers a permission prompt on a thread of its own.
void answerFromAnotherThread(permissions::ScriptedSystemPermissions& permissions, bool grant)
{
    // Joined before returning, so the answer has been given when the test goes on and the captured
    // reference cannot outlive its target. What the answer posts to the main executor still waits
    // for runUntilIdle.
    std::thread answering([&permissions, grant] { permissions.answerRequests(grant); });
    answering.join();
}

TEST_F(DictationTrigger, MicrophoneGrantedAtThePromptRestartsTheStartInItsMode)
{
    permissions->setMicrophoneStatus(PermissionAnswer::notDetermined);
    // Asks for command mode. The start ends here with a request pending, and the restart has to
    // remember the argument for commandModeArmed to hold below.
    model->dictation().startDictation(true);
    EXPECT_EQ(permissions->pendingRequests(), 1u);
    EXPECT_EQ(recognizer.starts, 0);

    answerFromAnotherThread(*permissions, true);
    EXPECT_EQ(recognizer.starts, 0) << "the answer only posts to the main actor";
    executor_.runUntilIdle();
    EXPECT_EQ(recognizer.starts, 1);
    EXPECT_TRUE(*model->dictation().commandModeArmed);
    // The answer is also stored for onboarding, not merely used for this one start.
    EXPECT_TRUE(*model->onboarding().microphoneGranted);
}

TEST_F(DictationTrigger, PermissionsRefusedAtThePromptSayWhyFromTheCatalog)
{
    permissions->setMicrophoneStatus(PermissionAnswer::notDetermined);
    model->dictation().startDictation(false);
    answerFromAnotherThread(*permissions, false);
    executor_.runUntilIdle();
    EXPECT_EQ(*model->authorizationMessage,
        std::string(SpeechRecognitionError(SpeechRecognitionError::Kind::microphoneDenied).what()));

    // The first refusal has to be lifted, because a missing microphone permission would end the
    // second start before speech is asked about.
    permissions->setMicrophoneStatus(PermissionAnswer::authorized);
    permissions->setSpeechRecognitionStatus(PermissionAnswer::notDetermined);
    routeToSystemRecogniser(*this);
    model->dictation().startDictation(false);
    answerFromAnotherThread(*permissions, false);
    executor_.runUntilIdle();
    EXPECT_EQ(*model->authorizationMessage,
        std::string(SpeechRecognitionError(SpeechRecognitionError::Kind::speechDenied).what()));
    // One event for each refusal, in the order in which they happened; the repeat of the test body
    // must not record the microphone twice.
    EXPECT_EQ(outcomesOf(LocalUsageEvent::Kind::error),
        (std::vector<std::string> { "permission_microphone", "permission_speech" }));
    EXPECT_EQ(recognizer.starts, 0);
}

TEST_F(DictationTrigger, PermissionAnswerAfterTheModelIsGoneDoesNothing)
{
    permissions->setMicrophoneStatus(PermissionAnswer::notDetermined);
    model->dictation().startDictation(false);
    // Destroys the model with the request still open, so the answer finds nobody to inform. The
    // recogniser belongs to the fixture and can still be read afterwards.
    model.reset();
    answerFromAnotherThread(*permissions, true);
    executor_.runUntilIdle();
    EXPECT_EQ(recognizer.starts, 0);
}

TEST_F(DictationTrigger, StartFailureAfterTheResetRecordsBothEventsAndClosesWhatItOpened)
{
    // Keeping audio makes the start create a pending recording, which gives the file check at the
    // end something that has to be removed.
    model->library().dictationAudioRetention = DictationAudioRetention::sevenDays;
    // Makes the recogniser's own start throw, which happens late: the capture, the relay and the
    // recording are already open and have to be undone.
    recognizer.startError = std::make_exception_ptr(std::runtime_error("séance refusée"));
    model->dictation().startDictation(false);

    EXPECT_EQ(*model->dictation().dictationStatus, DictationStatus::failed("séance refusée"));
    EXPECT_EQ(model->dictation().activeRecognizer, nullptr);
    EXPECT_FALSE(model->dictation().recognitionProviderIdentifier.has_value());
    // The failed start counts twice, once as a finished dictation and once as an error, so both
    // kinds are checked.
    EXPECT_EQ(outcomesOf(LocalUsageEvent::Kind::dictationFinished), std::vector<std::string> { "start_failed" });
    EXPECT_EQ(outcomesOf(LocalUsageEvent::Kind::error), std::vector<std::string> { "dictation_start" });
    // The capture had started: it is closed again, with the relay, the pending recording and take-over audio.
    EXPECT_EQ(recognizer.cancels, 1);
    EXPECT_FALSE(model->capture().dictationAudioSession.isRunning());
    EXPECT_EQ(model->dictation().dictationRelay->provider(), nullptr);
    EXPECT_FALSE(model->dictation().takeoverBuffer);
    EXPECT_FALSE(std::filesystem::exists(audio_->directory() / DictationAudioStore::pendingFileName));
    EXPECT_FALSE(*model->dictation().isRecording);
}

TEST_F(DictationTrigger, NoEngineForTheRouteFailsAfterTheStartedEventWithoutOpeningTheMicrophone)
{
    // Removes the scripted recogniser so that the real engine choice runs. With local Whisper off
    // and both flags false for the French locale, that choice comes up empty.
    model->dictation().recognizerOverride = nullptr;
    model->engines().localWhisperAvailable = false;
    model->library().languageMode = LanguageMode::french;
    speechFramework->setLocale(localeIdentifier(LanguageMode::french), { false, false });
    model->dictation().startDictation(false);

    // Kept in a variable so that begin and end belong to the same list and the reference taken
    // from it stays valid.
    auto const all = events();
    auto const found = std::find_if(all.begin(), all.end(),
        [](LocalUsageEvent const& event) { return event.kind == LocalUsageEvent::Kind::dictationStarted; });
    ASSERT_NE(found, all.end());
    auto const& started = *found;
    // The started event is recorded even though no engine was found, with a placeholder in the
    // provider field.
    EXPECT_EQ(started.provider, "unavailable");
    EXPECT_EQ(started.language, localeIdentifier(LanguageMode::french));
    EXPECT_EQ(outcomesOf(LocalUsageEvent::Kind::error), std::vector<std::string> { "dictation_start" });
    // Checks only that the status is the failed alternative and leaves its message open.
    EXPECT_TRUE(std::holds_alternative<DictationStatus::Failed>(model->dictation().dictationStatus->value));
    EXPECT_FALSE(model->capture().dictationAudioSession.isRunning());
}

TEST_F(DictationTrigger, BusyStartsEndSilentlyAndAStuckFinalisationIsSettledFirst)
{
    model->dictation().startDictation(false);
    model->dictation().startDictation(false);
    EXPECT_EQ(recognizer.starts, 1) << "a start while recording ends silently";

    model->dictation().stopDictation();
    ASSERT_TRUE(isFinalizing());
    // Finalizing with a command in flight is legitimate work, so a new start must leave it alone
    // rather than cancel it.
    model->insertion().isTransforming = true;
    model->dictation().startDictation(false);
    EXPECT_TRUE(isFinalizing()) << "an AI command in flight is not a stuck dictation";
    EXPECT_EQ(recognizer.starts, 1);

    model->insertion().isTransforming = false;
    // Blank text has nothing worth finishing, so the stuck session is dropped with a cancel and
    // the same call goes on to the second start.
    model->dictation().transcript = std::string("   \n");
    model->dictation().startDictation(false);
    EXPECT_EQ(recognizer.cancels, 1) << "a blank stuck dictation is cancelled";
    EXPECT_EQ(recognizer.starts, 2);
}

TEST_F(DictationTrigger, StuckFinalisationWithTextIsFinishedBeforeTheNewStart)
{
    model->dictation().startDictation(false);
    // Real words, unlike the blank case, must be finalised before the new session resets the
    // transcript.
    model->dictation().transcript = std::string("déjà dit");
    model->dictation().stopDictation();
    model->authorizationMessage = std::string("ancien");
    model->dictation().startDictation(false);
    EXPECT_GE(recognizer.cancels, 1) << "the old session is cancelled before its text is finalised";
    // The old session's watchdog must not survive into the new recording, where it would have
    // nothing of its own to settle.
    EXPECT_FALSE(model->dictation().finalizationWatchdog.has_value());
    EXPECT_FALSE(model->authorizationMessage->has_value());
    EXPECT_EQ(recognizer.starts, 2);
}

} // namespace
} // namespace lumora
