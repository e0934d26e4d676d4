// How the triggers of a dictation (shortcuts, Fn key, mouse button, menu, overlay, Escape) become a start, a stop or a
// cancel, and the start gate that brings the user's application back to the front first.
#include "app/LocalizedCatalogStore.hpp"
#include <utility>

#include "app/LumoraModel.hpp"
#include "dictation/DictationState.hpp"
#include "insertion/ActivationWait.hpp"
#include "insertion/InsertionDesktop.hpp"
#include "insertion/InsertionState.hpp"
#include "platform/appkit/Workspace.hpp"
#include "platform/log/Logger.hpp"
#include "runtime/MainExecutor.hpp"
#include "system/ExternalApplicationTracker.hpp"
#include "system/FunctionKeyDictationTrigger.hpp"
#include "system/GlobalShortcutManager.hpp"
#include "system/MouseDictationTrigger.hpp"

namespace lumora {
namespace {

// Turns presses, releases and gesture outcomes into calls that start, stop or cancel a session.
// Starts go through beginDictationGate, which calls startDictation at once or, when this
// application is itself in front, first reactivates the tracked one and continues in
// continueDictationAfterRefocus. isRestoringExternalFocus is true during that gap, and
// withdrawDelayedStart is the way to call the start off. installDictationTriggers connects the
// input sources to these methods, and the methods expect the main executor.
Logger const& triggerLog()
{
    static Logger const logger("com.orvalin.desktop", "Dictation");
    return logger;
}

// Counted from the moment the other application is reported in front. isRestoringExternalFocus
// stays true meanwhile, so the start can still be withdrawn during these 200 ms.
constexpr std::chrono::milliseconds refocusDelay { 200 };

} // namespace

// Uptime, not the time of day, so that a change of the system clock cannot lengthen or shorten the
// intervals between the presses and releases given to the gesture recognisers.
double DictationState::systemUptimeSeconds() const
{
    return std::chrono::duration<double>(model_.mainExecutor().clock().uptime()).count();
}

void DictationState::handleDictationTrigger(bool fromShortcut)
{
    model_.mainExecutor().assertCurrent();
    // In this mode the recogniser alone decides what a press means, so the checks below are
    // skipped and the matching release must reach it too.
    if (fromShortcut && *model_.shortcutMode == ShortcutMode::holdOrDoubleTap) {
        applyDictationGestureOutcome(dictationGesture.press(systemUptimeSeconds()));
        return;
    }
    if (isRestoringExternalFocus) {
        // A second press of a held shortcut changes nothing; any other press stops what has not begun.
        if (!(fromShortcut && *model_.shortcutMode == ShortcutMode::hold)) {
            withdrawDelayedStart();
        }
        return;
    }
    bool const finalizing = (*dictationStatus == DictationStatus::phase(DictationStatus::Phase::finalizing));
    // Only isRecording decides between start and stop. A press while the previous dictation is
    // finalising therefore counts as a start; the finalizing flag serves the log line alone.
    bool start = !*isRecording;
    if (fromShortcut && *model_.shortcutMode == ShortcutMode::hold && *isRecording) {
        return; // the release stops
    }
    triggerLog().notice(fmt::format("asr:appui action={} enregistre={} finalise={}", start ? "start" : "stop",
        *isRecording ? "true" : "false", finalizing ? "true" : "false"));
    if (start) {
        beginDictationGate(false);
    } else {
        stopDictation();
    }
}

void DictationState::handleDictationTriggerRelease()
{
    model_.mainExecutor().assertCurrent();
    switch (*model_.shortcutMode) {
    case ShortcutMode::holdOrDoubleTap:
        applyDictationGestureOutcome(dictationGesture.release(systemUptimeSeconds()));
        break;
    case ShortcutMode::hold:
        stopDictation();
        break;
    // Toggle mode acts on presses alone: one press starts and the next one stops.
    case ShortcutMode::toggle:
        break;
    }
}

void DictationState::handleFunctionKeyPress()
{
    model_.mainExecutor().assertCurrent();
    bool const wasIdle = !*isRecording && !isRestoringExternalFocus;
    handleDictationTrigger(true);
    // Compares the state before and after the press. A start counts whether it happened at once or
    // still waits for the other application, while a press that stopped a running dictation leaves
    // the flag false. handleFunctionKeyChord relies on this to know what it may take back.
    functionKeyPressStarted_ = wasIdle && (*isRecording || isRestoringExternalFocus);
}

void DictationState::handleFunctionKeyChord()
{
    model_.mainExecutor().assertCurrent();
    // Right Ctrl+C is a copy, not a dictation: what the press began is taken back without a trace.
    dictationGesture = DictationGestureRecognizer {};
    // Read and cleared in one step, so a second chord during the same press does nothing. When
    // false, this press began no dictation and there is nothing to take back.
    if (!std::exchange(functionKeyPressStarted_, false)) {
        return;
    }
    // A start still waiting for focus is simply withdrawn, without the cancel sound or status.
    // Only when none was waiting is the session that is already recording cancelled.
    if (!withdrawDelayedStart() && *isRecording) {
        cancelDictation();
    }
}

void DictationState::applyDictationGestureOutcome(GestureOutcome outcome) { applyGestureOutcome(outcome, false); }

void DictationState::applyVoiceCommandGestureOutcome(GestureOutcome outcome) { applyGestureOutcome(outcome, true); }

// Both shortcuts read their gestures alike; only the voice-command one starts in command mode.
void DictationState::applyGestureOutcome(GestureOutcome outcome, bool commandMode)
{
    model_.mainExecutor().assertCurrent();
    using Outcome = DictationGestureRecognizer::Outcome;
    if (!outcome) {
        return;
    }
    switch (*outcome) {
    case Outcome::start:
    // Both kinds of start are the same to the session; any difference can show only in the
    // outcomes the recogniser gives later.
    case Outcome::startHandsFree:
        if (!*isRecording) {
            beginDictationGate(commandMode);
        }
        break;
    case Outcome::stop:
        stopDictation();
        break;
    case Outcome::cancel:
        cancelDictation();
        break;
    }
}

void DictationState::handleVoiceCommandTrigger(bool pressed)
{
    model_.mainExecutor().assertCurrent();
    auto const at = systemUptimeSeconds();
    // This shortcut has a recogniser of its own, so a press of the dictation shortcut cannot
    // complete a double tap begun here.
    applyVoiceCommandGestureOutcome(pressed ? voiceCommandGesture.press(at) : voiceCommandGesture.release(at));
}

void DictationState::overlayStopAction()
{
    model_.mainExecutor().assertCurrent();
    // The session is ended from outside the gesture, so the recogniser has to forget it; otherwise
    // the next shortcut press would be read as a continuation. Passing false below then skips the
    // shortcut modes, and a running recording is stopped in each of them.
    dictationGesture = DictationGestureRecognizer {};
    handleDictationTrigger(false);
}

void DictationState::overlayCancelAction()
{
    model_.mainExecutor().assertCurrent();
    cancelDictation();
}

void DictationState::handleCommandModeEscape()
{
    model_.mainExecutor().assertCurrent();
    if (*isRecording || (*dictationStatus == DictationStatus::phase(DictationStatus::Phase::finalizing))) {
        voiceCommandGesture = DictationGestureRecognizer {};
        cancelDictation();
    }
}

// Starts at once when no other application is tracked, when the tracked one is this application,
// or when this application is not in front. Only when this application covers a known other one is
// the start delayed until that one is back.
void DictationState::beginDictationGate(bool commandMode)
{
    model_.mainExecutor().assertCurrent();
    std::shared_ptr<appkit::RunningApplication> tracked;
    if (model_.applicationTracker) {
        tracked = model_.applicationTracker->lastApplication();
        // An application that has quit cannot be brought forward, so it is treated as if none were
        // tracked.
        if (tracked && tracked->isTerminated()) {
            tracked.reset();
        }
    }
    auto const own = model_.insertion().insertionOwnBundleIdentifier();
    if (!tracked || !tracked->bundleIdentifier() || isSameApplication(tracked->bundleIdentifier(), own)) {
        startDictation(commandMode);
        return;
    }
    std::optional<std::string> frontmostIdentifier;
    bool ownProcessFrontmost = false;
    if (model_.insertion().insertionDesktop) {
        auto const& workspace = model_.insertion().insertionDesktop->access.workspace;
        auto const front = workspace.frontmostApplication();
        auto const self = workspace.currentApplication();
        frontmostIdentifier = front ? front->bundleIdentifier() : std::nullopt;
        // Passed on beside the bundle identifiers because a process can run without one, and
        // comparing identifiers alone would then tell nothing.
        ownProcessFrontmost = front && self && front->processIdentifier() == self->processIdentifier();
    }
    if (!lumora::isOwnApplicationFrontmost(frontmostIdentifier, own, ownProcessFrontmost)) {
        startDictation(commandMode);
        return;
    }
    if (isRestoringExternalFocus) {
        return; // a reactivation is already under way: this trigger is dropped
    }
    // Set before the reactivation is requested, so that a callback which runs before the call
    // returns can clear it for good.
    isRestoringExternalFocus = true;
    FocusedApplication const application { tracked->localizedName().value_or("Application"),
        tracked->bundleIdentifier() };
    if (!refocusWait_) {
        refocusWait_ = std::make_unique<ActivationWait>(model_.mainExecutor());
    }
    model_.insertion().reactivateApplication(application, *refocusWait_, [this, commandMode](bool inFront) {
        // No timer follows a failed reactivation, so the flag has to be cleared here. Left set, it
        // would make later presses withdraw a start that no longer exists.
        if (!inFront) {
            isRestoringExternalFocus = false;
            model_.authorizationMessage = localizedText("dictation.refocus.failed", uiLanguageCode());
            return;
        }
        // The identifier is kept so that withdrawDelayedStart can cancel the call during the
        // delay. The weak pointer turns the call into nothing if the model has gone by then.
        refocusTimer_
            = model_.mainExecutor().postAfter(refocusDelay, [self = std::weak_ptr(dictationSelf_), commandMode] {
                  if (auto const model = self.lock()) {
                      (*model)->dictation().continueDictationAfterRefocus(commandMode);
                  }
              });
    });
}

void DictationState::continueDictationAfterRefocus(bool commandMode)
{
    model_.mainExecutor().assertCurrent();
    // The timer has fired, so its identifier is dropped, and the flag is cleared before the start:
    // from here on isRecording tells triggers what to do.
    refocusTimer_.reset();
    isRestoringExternalFocus = false;
    startDictation(commandMode);
}

// Returns true only if a start was pending, which is how handleFunctionKeyChord tells a waiting
// start from a running session. The gap has two stages, the wait for activation and then the
// timer, and both are called off so that neither can start a dictation later.
bool DictationState::withdrawDelayedStart()
{
    model_.mainExecutor().assertCurrent();
    if (!isRestoringExternalFocus) {
        return false;
    }
    if (refocusWait_) {
        refocusWait_->withdraw();
    }
    if (refocusTimer_) {
        model_.mainExecutor().cancel(*refocusTimer_);
        refocusTimer_.reset();
    }
    isRestoringExternalFocus = false;
    return true;
}

void DictationState::installDictationTriggers()
{
    model_.mainExecutor().assertCurrent();
    // The handlers hold the model weakly, so an installed trigger neither keeps it alive nor calls
    // into it after its end. The mouse button shares this one, which passes true, and so follows
    // the chosen shortcut mode as well.
    auto const press = [self = std::weak_ptr(dictationSelf_)] {
        if (auto const alive = self.lock()) {
            (*alive)->dictation().handleDictationTrigger(true);
        }
    };
    auto const release = [self = std::weak_ptr(dictationSelf_)] {
        if (auto const alive = self.lock()) {
            (*alive)->dictation().handleDictationTriggerRelease();
        }
    };
    // Called once with true and once with false, this builds the two handlers without parameters
    // that the manager expects, each with its value fixed.
    auto const voiceCommand = [self = std::weak_ptr(dictationSelf_)](bool pressed) {
        return [self, pressed] {
            if (auto const alive = self.lock()) {
                (*alive)->dictation().handleVoiceCommandTrigger(pressed);
            }
        };
    };
    if (model_.shortcutManager()) {
        model_.shortcutManager()->onShortcutDown = press;
        model_.shortcutManager()->onShortcutUp = release;
        model_.shortcutManager()->onVoiceCommand = voiceCommand(true);
        model_.shortcutManager()->onVoiceCommandUp = voiceCommand(false);
    }
    if (model_.functionKeyTrigger) {
        // The function key needs its own press handler because a chord may follow, and it must
        // then be known whether this press began something. Its release is handled like any other.
        model_.functionKeyTrigger->onKeyDown = [self = std::weak_ptr(dictationSelf_)] {
            if (auto const alive = self.lock()) {
                (*alive)->dictation().handleFunctionKeyPress();
            }
        };
        model_.functionKeyTrigger->onKeyUp = release;
        model_.functionKeyTrigger->onChord = [self = std::weak_ptr(dictationSelf_)] {
            if (auto const alive = self.lock()) {
                (*alive)->dictation().handleFunctionKeyChord();
            }
        };
    }
    if (model_.mouseTrigger) {
        model_.mouseTrigger->onButtonDown = press;
        model_.mouseTrigger->onButtonUp = release;
    }
}

} // namespace lumora
