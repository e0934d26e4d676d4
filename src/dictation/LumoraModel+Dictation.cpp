// How the triggers of a dictation (shortcuts, Fn key, mouse button, menu, overlay, Escape) become a start, a stop or a
// cancel, and the start gate that brings the user's application back to the front first.
#include "app/LumoraModel.hpp"
#include "insertion/InsertionDesktop.hpp"
#include "platform/appkit/Workspace.hpp"
#include "platform/log/Logger.hpp"
#include "runtime/MainExecutor.hpp"
#include "system/ExternalApplicationTracker.hpp"
#include "system/FunctionKeyDictationTrigger.hpp"
#include "system/GlobalShortcutManager.hpp"
#include "system/MouseDictationTrigger.hpp"

namespace lumora {
namespace {

Logger const& triggerLog()
{
    static Logger const logger("com.orvalin.desktop", "Dictation");
    return logger;
}

constexpr std::chrono::milliseconds refocusDelay { 200 };

} // namespace

double LumoraModel::systemUptimeSeconds() const
{
    return std::chrono::duration<double>(mainExecutor().clock().uptime()).count();
}

void LumoraModel::handleDictationTrigger(bool fromShortcut)
{
    mainExecutor().assertCurrent();
    if (fromShortcut && *shortcutMode == ShortcutMode::holdOrDoubleTap) {
        applyDictationGestureOutcome(dictationGesture.press(systemUptimeSeconds()));
        return;
    }
    bool const finalizing = (*dictationStatus == DictationStatus::phase(DictationStatus::Phase::finalizing));
    bool start = !*isRecording;
    if (fromShortcut && *shortcutMode == ShortcutMode::hold && *isRecording) {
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

void LumoraModel::handleDictationTriggerRelease()
{
    mainExecutor().assertCurrent();
    switch (*shortcutMode) {
    case ShortcutMode::holdOrDoubleTap:
        applyDictationGestureOutcome(dictationGesture.release(systemUptimeSeconds()));
        break;
    case ShortcutMode::hold:
        if (*isRecording) {
            stopDictation();
        }
        break;
    case ShortcutMode::toggle:
        break;
    }
}

void LumoraModel::applyDictationGestureOutcome(GestureOutcome outcome) { applyGestureOutcome(outcome, false); }

void LumoraModel::applyVoiceCommandGestureOutcome(GestureOutcome outcome) { applyGestureOutcome(outcome, true); }

// Both shortcuts read their gestures alike; only the voice-command one starts in command mode.
void LumoraModel::applyGestureOutcome(GestureOutcome outcome, bool commandMode)
{
    mainExecutor().assertCurrent();
    using Outcome = DictationGestureRecognizer::Outcome;
    if (!outcome) {
        return;
    }
    switch (*outcome) {
    case Outcome::start:
    case Outcome::startHandsFree:
        if (!*isRecording) {
            beginDictationGate(commandMode);
        }
        break;
    case Outcome::stop:
        if (*isRecording) {
            stopDictation();
        }
        break;
    case Outcome::cancel:
        cancelDictation();
        break;
    }
}

void LumoraModel::handleVoiceCommandTrigger(bool pressed)
{
    mainExecutor().assertCurrent();
    auto const at = systemUptimeSeconds();
    applyVoiceCommandGestureOutcome(pressed ? voiceCommandGesture.press(at) : voiceCommandGesture.release(at));
}

void LumoraModel::overlayStopAction()
{
    mainExecutor().assertCurrent();
    dictationGesture = DictationGestureRecognizer {};
    handleDictationTrigger(false);
}

void LumoraModel::overlayCancelAction()
{
    mainExecutor().assertCurrent();
    cancelDictation();
}

void LumoraModel::handleCommandModeEscape()
{
    mainExecutor().assertCurrent();
    if (*isRecording || (*dictationStatus == DictationStatus::phase(DictationStatus::Phase::finalizing))) {
        voiceCommandGesture = DictationGestureRecognizer {};
        cancelDictation();
    }
}

void LumoraModel::beginDictationGate(bool commandMode)
{
    mainExecutor().assertCurrent();
    std::shared_ptr<appkit::RunningApplication> tracked;
    if (applicationTracker) {
        tracked = applicationTracker->lastApplication();
        if (tracked && tracked->isTerminated()) {
            tracked.reset();
        }
    }
    auto const own = insertionOwnBundleIdentifier();
    if (!tracked || !tracked->bundleIdentifier() || isSameApplication(tracked->bundleIdentifier(), own)) {
        startDictation(commandMode);
        return;
    }
    std::optional<std::string> frontmostIdentifier;
    bool ownProcessFrontmost = false;
    if (insertionDesktop) {
        auto const& workspace = insertionDesktop->access.workspace;
        auto const front = workspace.frontmostApplication();
        auto const self = workspace.currentApplication();
        frontmostIdentifier = front ? front->bundleIdentifier() : std::nullopt;
        ownProcessFrontmost = front && self && front->processIdentifier() == self->processIdentifier();
    }
    if (!lumora::isOwnApplicationFrontmost(frontmostIdentifier, own, ownProcessFrontmost)) {
        startDictation(commandMode);
        return;
    }
    if (isRestoringExternalFocus) {
        return; // a reactivation is already under way: this trigger is dropped
    }
    isRestoringExternalFocus = true;
    FocusedApplication const application { tracked->localizedName().value_or("Application"),
        tracked->bundleIdentifier() };
    if (!reactivateApplication(application)) {
        isRestoringExternalFocus = false;
        authorizationMessage = "Orvalin n’a pas pu réactiver l’application où se trouve le curseur. Utilisez le "
                               "raccourci global depuis le champ cible.";
        return;
    }
    mainExecutor().postAfter(refocusDelay, [self = std::weak_ptr(dictationSelf_), commandMode] {
        if (auto const model = self.lock()) {
            (*model)->continueDictationAfterRefocus(commandMode);
        }
    });
}

void LumoraModel::continueDictationAfterRefocus(bool commandMode)
{
    mainExecutor().assertCurrent();
    isRestoringExternalFocus = false;
    startDictation(commandMode);
}

void LumoraModel::installDictationTriggers()
{
    mainExecutor().assertCurrent();
    auto const press = [self = std::weak_ptr(dictationSelf_)] {
        if (auto const alive = self.lock()) {
            (*alive)->handleDictationTrigger(true);
        }
    };
    auto const release = [self = std::weak_ptr(dictationSelf_)] {
        if (auto const alive = self.lock()) {
            (*alive)->handleDictationTriggerRelease();
        }
    };
    auto const voiceCommand = [self = std::weak_ptr(dictationSelf_)](bool pressed) {
        return [self, pressed] {
            if (auto const alive = self.lock()) {
                (*alive)->handleVoiceCommandTrigger(pressed);
            }
        };
    };
    if (shortcutManager_) {
        shortcutManager_->onShortcutDown = press;
        shortcutManager_->onShortcutUp = release;
        shortcutManager_->onVoiceCommand = voiceCommand(true);
        shortcutManager_->onVoiceCommandUp = voiceCommand(false);
    }
    if (functionKeyTrigger) {
        functionKeyTrigger->onKeyDown = press;
        functionKeyTrigger->onKeyUp = release;
    }
    if (mouseTrigger) {
        mouseTrigger->onButtonDown = press;
        mouseTrigger->onButtonUp = release;
    }
}

} // namespace lumora
