// The start of a dictation: the start checks and permissions, the start failure, and the beginning itself (captured
// field, deny lists, session reset, input volume, live-insertion method, recognition and the recording state).
#include <cmath>

#include "account/AccountState.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "audio/CaptureState.hpp"
#include "audio/DictationAudioStore.hpp"
#include "audio/SpeechRecognitionError.hpp"
#include "dictation/DictationProviderRelay.hpp"
#include "dictation/DictationRecoveryNotifier.hpp"
#include "dictation/DictationSound.hpp"
#include "dictation/DictationState.hpp"
#include "dictation/DictationTakeoverAudio.hpp"
#include "dictation/EngineState.hpp"
#include "insertion/InsertionDesktop.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "library/OnboardingState.hpp"
#include "meetings/MeetingRecorder.hpp"
#include "overlay/DictationOverlayController.hpp"
#include "platform/defaults/UserDefaults.hpp"
#include "platform/log/Logger.hpp"
#include "platform/text/TextFolding.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/RepeatingTimer.hpp"
#include "system/CommandModeEscapeMonitor.hpp"
#include "system/FocusedTextDenyLists.hpp"
#include "system/FocusedTextTarget.hpp"

namespace lumora {
namespace {

using PermissionState = permissions::AuthorizationStatus;

Logger const& startLog()
{
    static Logger const logger("com.orvalin.desktop", "Dictation");
    return logger;
}

bool isFinalizingStatus(DictationStatus const& status)
{
    return status == DictationStatus::phase(DictationStatus::Phase::finalizing);
}

// A null recorder counts as no meeting.
bool meetingCaptureActive(MeetingRecorder const* recorder) { return recorder && recorder->hasActiveSession(); }

std::string volumeText(float volume)
{
    return fmt::format("{}", volume); // fmt prints a float in its shortest round-trip form
}

} // namespace

// --- Start checks -------------------------------------------------------------------------------

void DictationState::startDictation(bool commandMode)
{
    // The checks run from "something else is busy" to "the user must act", and the first that
    // fails ends the attempt. Nothing of the previous session is reset until all of them have
    // passed and beginDictation has checked the deny lists.
    model_.mainExecutor().assertCurrent();
    if (meetingCaptureActive(model_.meetingRecorder().get())) {
        std::string const meetingUnderWay = localizedText("dictation.refusal.meetingUnderWay", uiLanguageCode());
        model_.operationMessage = meetingUnderWay;
        refuseStart(meetingUnderWay);
        return;
    }
    // An AI command or a translation keeps the finalising status while its request is out: settling it as a stuck
    // dictation would send the request again and let its late answer land in the new recording.
    if (*model_.insertion().isTransforming || *model_.insertion().isTranslating) {
        return;
    }
    // The last dictation's text is on its way into its application: it is not stuck, only busy, and the new
    // dictation starts as soon as the text is in.
    if (writingFinalText_) {
        // There is one slot, so a second request during the writing replaces the first and only
        // the last mode is started.
        queuedStart_ = commandMode;
        return;
    }
    if (isFinalizingStatus(*dictationStatus)) {
        settleStuckFinalization();
        // A message left by the old dictation goes, so that what shows afterwards belongs to this
        // start.
        model_.authorizationMessage = std::nullopt;
    }
    // A second request during a recording is ignored; it neither restarts nor stops it.
    if (*isRecording || isFinalizingStatus(*dictationStatus)) {
        return;
    }
    if (!model_.account().accountEmail->has_value()) {
        refuseStart(localizedText("desktop.refusal.signIn", uiLanguageCode()));
        if (showSignIn) {
            startLog().notice("asr:refus compte=absent");
            showSignIn();
        }
        return;
    }
    // The chain stops at the first false, so at most one prompt or refusal appears per attempt. A
    // granted permission runs startDictation again from the top: with both undecided on a route
    // that needs both, the first pass asks for the microphone, the second for speech recognition,
    // and the third goes on to the consent check.
    if (!ensureMicrophoneAccess(commandMode) || !ensureSpeechRecognitionAccess(commandMode) || !ensureCloudConsent()) {
        return;
    }
    // startRecognition has already released the microphone and the recording when its error
    // arrives here; what remains is to report it and to clear the recogniser.
    try {
        beginDictation(commandMode);
    } catch (...) {
        handleStartFailure(std::current_exception());
    }
}

void DictationState::startQueuedDictation()
{
    model_.mainExecutor().assertCurrent();
    // The slot is emptied before the turn is posted, so one queued request cannot start two
    // dictations.
    if (auto const commandMode = std::exchange(queuedStart_, std::nullopt)) {
        // After the finished dictation has settled, not inside its last step.
        model_.mainExecutor().post([self = std::weak_ptr(dictationSelf_), commandMode = *commandMode] {
            if (auto const state = self.lock()) {
                (*state)->dictation().startDictation(commandMode);
            }
        });
    }
}

void DictationState::settleStuckFinalization()
{
    model_.mainExecutor().assertCurrent();
    // Acts only on a finalising dictation, which makes a call in another state harmless.
    if (!isFinalizingStatus(*dictationStatus)) {
        return;
    }
    // Text already heard is kept and finished as a success, even though the recogniser never
    // reported its end. With only whitespace there is nothing to keep and the dictation is
    // cancelled.
    if (!text::trimmingWhitespaceAndNewlines(*transcript).empty()) {
        finalizationWatchdog.reset();
        if (activeRecognizer) {
            // Cancelled here because finishRecognition drops the pointer. An end that the
            // recogniser still reports carries the old generation and is discarded in
            // receiveRecognitionEnd.
            activeRecognizer->cancel();
        }
        finishRecognition(RecognitionOutcome::success());
    } else {
        cancelDictation();
    }
    // startDictation returns while the status is finalising, so a status left there would block
    // the very start that asked for this settling.
    if (isFinalizingStatus(*dictationStatus)) {
        dictationStatus = DictationStatus::phase(DictationStatus::Phase::idle);
    }
}

namespace {

// What a permission prompt's answer (on any thread) does, on the main actor once the model still exists: the
// permission state is read again, then a grant starts the dictation again and a refusal says so.
std::function<void(bool granted)> startAfterPermissionAnswer(std::weak_ptr<LumoraModel*> self, MainExecutor& main,
    bool commandMode, LocalUsageErrorCategory refusal, SpeechRecognitionError::Kind refusalError)
{
    // The executor is captured by reference and must outlive the prompt, whose answer can come
    // much later. The model is held weakly and locked only in the posted turn.
    return [self = std::move(self), &main, commandMode, refusal, refusalError](bool granted) {
        main.post([self, commandMode, refusal, refusalError, granted] {
            auto const alive = self.lock();
            if (!alive) {
                return;
            }
            auto& model = **alive;
            // Refreshed before the restart, because startDictation reads the permission state
            // again; with the old values it could ask or refuse once more.
            model.onboarding().refreshSystemAuthorizations();
            model.onboarding().refreshPermissionStatus();
            if (granted) {
                // The whole chain of checks runs again, since a meeting may have begun or the
                // account may have gone while the prompt was open.
                model.dictation().startDictation(commandMode);
                return;
            }
            model.recordErrorEvent(refusal);
            model.dictation().refuseStart(SpeechRecognitionError(refusalError).what());
        });
    };
}

} // namespace

bool DictationState::ensureMicrophoneAccess(bool commandMode)
{
    model_.mainExecutor().assertCurrent();
    switch (model_.onboarding().systemPermissions->microphoneStatus()) {
    case PermissionState::authorized:
        return true;
    // The system does not prompt again after a refusal, so both states end in a message rather
    // than a request.
    case PermissionState::denied:
    case PermissionState::restricted:
        model_.recordErrorEvent(LocalUsageErrorCategory::permissionMicrophone);
        refuseStart(localizedText("desktop.refusal.microphoneDenied", uiLanguageCode()));
        return false;
    case PermissionState::notDetermined:
        break;
    }
    // The answer comes on a thread of the system's: only a main-actor turn touches the model.
    model_.onboarding().systemPermissions->requestMicrophoneAccess(
        [answer = startAfterPermissionAnswer(std::weak_ptr(dictationSelf_), model_.mainExecutor(), commandMode,
             LocalUsageErrorCategory::permissionMicrophone, SpeechRecognitionError::Kind::microphoneDenied)](
            bool granted) { answer(granted); });
    // False here means "not yet": this attempt ends without a refusal, and a granted answer begins
    // a new one with the same commandMode.
    return false;
}

bool DictationState::ensureSpeechRecognitionAccess(bool commandMode)
{
    model_.mainExecutor().assertCurrent();
    // Only the appleSpeech route needs this permission; on other routes a missing grant does not
    // hold up the start.
    if (model_.engines().asrRoutingDecision().provider != ASRRoutingDecision::Provider::appleSpeech
        || *model_.onboarding().speechGranted) {
        return true;
    }
    // The grant is known to be missing at this point, so a status other than undecided is treated
    // as a refusal.
    if (model_.onboarding().systemPermissions->speechRecognitionStatus() != PermissionState::notDetermined) {
        model_.recordErrorEvent(LocalUsageErrorCategory::permissionSpeech);
        refuseStart(localizedText("desktop.refusal.speechDenied", uiLanguageCode()));
        return false;
    }
    // The answer is a status, not a yes or no: only authorized counts as granted, and restricted
    // is handled like denied.
    model_.onboarding().systemPermissions->requestSpeechRecognition(
        [answer = startAfterPermissionAnswer(std::weak_ptr(dictationSelf_), model_.mainExecutor(), commandMode,
             LocalUsageErrorCategory::permissionSpeech, SpeechRecognitionError::Kind::speechDenied)](
            PermissionState status) { answer(status == PermissionState::authorized); });
    return false;
}

bool DictationState::ensureCloudConsent()
{
    model_.mainExecutor().assertCurrent();
    if (!model_.engines().asrRoutingDecision().requiresCloudConsent) {
        return true;
    }
    // A team policy that forbids the cloud is final, so no consent is asked for. Otherwise the
    // prompt opens and an older message is cleared so that the two do not stand side by side.
    if (model_.account().teamPolicy->disableCloudTranscription) {
        refuseStart(localizedText("desktop.refusal.cloudForbidden", uiLanguageCode()));
    } else {
        model_.authorizationMessage = std::nullopt;
        model_.engines().cloudConsentPromptPresented = true;
    }
    // Unlike the permission requests, the prompt is given no commandMode and no restart here; this
    // attempt simply ends.
    return false;
}

void DictationState::handleStartFailure(std::exception_ptr error)
{
    model_.mainExecutor().assertCurrent();
    // An exception_ptr can be read only by throwing it again. Anything not derived from
    // std::exception has no message and gets a fixed text.
    std::string description;
    try {
        std::rethrow_exception(error);
    } catch (std::exception const& failure) {
        description = failure.what();
    } catch (...) {
        description = "erreur inconnue";
    }
    startLog().notice("asr:demarrage-echoue " + description);
    // startRecognition sets this pointer before the steps that can throw, so a failed start would
    // otherwise leave it on a recogniser that is not running.
    activeRecognizer = nullptr;
    recognitionProviderIdentifier = std::nullopt;
    // resetDictationSession sets this time, so the event belongs to an attempt that got past the
    // deny lists.
    if (recognitionStartedAt) {
        model_.recordUsageEvent(std::string("start_failed"));
    }
    model_.recordErrorEvent(LocalUsageErrorCategory::dictationStart);
    playDictationSound(DictationSoundCue::failure, *model_.dictationSoundsEnabled);
    dictationStatus = DictationStatus::failed(description);
    refuseStart(description);
}

void DictationState::refuseStart(std::string const& message)
{
    model_.mainExecutor().assertCurrent();
    model_.authorizationMessage = message;
    // A second copy is kept so that didStartRecording can tell this message from one set elsewhere
    // and remove only its own.
    refusedStartMessage_ = message;
    // The overlay was not up yet: it comes up only to say why, and its failure state dismisses itself.
    if (auto* const overlay = model_.overlayController()) {
        overlay->show(0);
        overlay->showFailure(message);
    }
}

// --- Beginning a dictation ----------------------------------------------------------------------

void DictationState::beginDictation(bool commandMode)
{
    model_.mainExecutor().assertCurrent();
    // The target is captured first, before the steps that show anything on screen. Without a
    // desktop there is no target, and the dictation can still go ahead.
    model_.insertion().focusedTextTarget = model_.insertion().insertionDesktop
        ? FocusedTextTarget::captureFocusedField(model_.insertion().insertionDesktop->access)
        : nullptr;
    focusedTextContext = model_.insertion().focusedTextTarget
        ? std::optional(model_.insertion().focusedTextTarget->context)
        : std::nullopt;
    // The application that owns the captured field is preferred. The frontmost one stands in only
    // when no field was captured, so that the deny list still has something to check.
    if (*focusedTextContext) {
        targetApplication = (*focusedTextContext)->application;
    } else {
        targetApplication = model_.insertion().insertionDesktop
            ? FocusedApplication::frontmost(model_.insertion().insertionDesktop->access.workspace)
            : std::nullopt;
    }
    // Live insertion starts from a known state: nothing written, not unavailable, accessibility as
    // the method. prepareLiveInsertion may return without touching these, so they have to be set
    // here.
    model_.insertion().liveInsertedText.clear();
    model_.insertion().liveInsertionUnavailable = false;
    model_.insertion().liveInsertionMethod = LiveInsertionMethod::accessibility;
    // Both deny lists are checked before the reset and before the microphone opens, so a refused
    // start keeps the last transcript and records nothing.
    if (isApplicationDenied(*targetApplication, model_.account().teamPolicy->applicationDenylist)) {
        refuseStart(localizedText("dictation.refusal.policyApplication", uiLanguageCode()));
        return;
    }
    // The page address comes only from the captured field; with no field there is none to compare.
    std::optional<std::string> const documentURL
        = *focusedTextContext ? (*focusedTextContext)->documentURL : std::nullopt;
    if (isWebPageDenied(documentURL, model_.account().teamPolicy->browserURLDenylist)) {
        refuseStart(localizedText("dictation.refusal.policyPage", uiLanguageCode()));
        return;
    }
    // The reset has to come first: checkInputVolume and prepareLiveInsertion set
    // inputSignalWarning and commandMessage, which it clears. Recognition comes last because its
    // hints use the captured field's context.
    resetDictationSession();
    checkInputVolume();
    prepareLiveInsertion();
    startRecognition(commandMode);
}

void DictationState::resetDictationSession()
{
    // Clears what the previous dictation left, so that no text, command, correction or warning
    // carries over into the new one.
    model_.mainExecutor().assertCurrent();
    pendingExternalCommand.reset();
    pendingCommandContent.clear();
    model_.library().detectedLanguage = std::nullopt;
    transcript = std::string();
    rawTranscript.clear();
    commandUndoStack.clear();
    commandGate = VoiceCommandStabilityGate {};
    commandMessage = std::nullopt;
    dictionarySuggestion = std::nullopt;
    model_.insertion().appliedCorrections = std::vector<AppliedDictationCorrection> {};
    model_.insertion().insertionStatus = DictationInsertionStatus {};
    // Taken before the microphone opens, so the time spent opening it counts as part of the
    // dictation's start.
    recognitionStartedAt = model_.mainExecutor().clock().now();
    firstRecognitionResultAt.reset();
    dictationRelay->reset();
    model_.capture().signalWatch.reset();
    // This mark lasts for one dictation, whereas warnedLowVolumeDevices is kept from one dictation
    // to the next.
    warnedWeakSignalThisDictation = false;
    inputSignalWarning = std::nullopt;
}

void DictationState::checkInputVolume()
{
    model_.mainExecutor().assertCurrent();
    auto const preferred
        = model_.defaults().stringArrayForKey("orvalin.microphone-priority").value_or(std::vector<std::string> {});
    std::optional<AudioInputDevice> device;
    // Choosing a device needs both the hardware and the screens; without either, the volume counts
    // as unknown and no warning is given.
    if (model_.capture().audioPlatform.hardware && model_.capture().audioPlatform.screens) {
        device = AudioInputDevice::chosenInputDevice(
            *model_.capture().audioPlatform.hardware, *model_.capture().audioPlatform.screens, preferred);
    }
    auto const volume = device
        ? AudioInputDevice::inputVolume(*model_.capture().audioPlatform.hardware, device->audioDeviceID)
        : std::nullopt;
    if (!volume) {
        startLog().notice("asr:input-volume=nil");
        return;
    }
    startLog().notice("asr:input-volume=" + volumeText(*volume));
    // At 0.25 or more the device's mark is removed, so a later drop warns again. For one device,
    // 0.20 warns, 0.18 at the next start is silent, 0.30 clears the mark, and 0.20 then warns
    // anew.
    if (*volume >= 0.25f) {
        warnedLowVolumeDevices.erase(device->audioDeviceID);
        return;
    }
    if (!warnedLowVolumeDevices.insert(device->audioDeviceID).second) {
        return; // warned about already: once per low spell
    }
    // The system notification depends on what the notifier may post; the warning in the window,
    // set below, does not.
    if (recoveryNotifier && recoveryNotifier->canPost(NotificationCategory::dictationFailure)) {
        auto& center = recoveryNotifier->center();
        // The settings arrive through a callback, so the shared notifier is captured to keep it
        // alive until then.
        center.getNotificationSettings([notifier = recoveryNotifier, &center](
                                           auto settings) { notifier->postWeakSignalWarning(settings, center); });
    }
    // The percentage is rounded down: 0.249 is shown as 24, so the figure does not read as the 25
    // that would have passed.
    inputSignalWarning = localizedText("dictation.warning.lowInputVolume", uiLanguageCode(),
        { std::to_string(static_cast<int>(std::floor(*volume * 100))) });
}

void DictationState::prepareLiveInsertion()
{
    model_.mainExecutor().assertCurrent();
    // With live insertion off, or with translation on, the defaults from beginDictation stand and
    // no message is shown.
    if (!*model_.insertion().liveInsertionEnabled || *model_.insertion().translationEnabled) {
        return;
    }
    if (!model_.insertion().focusedTextTarget) {
        model_.insertion().liveInsertionUnavailable = true;
        commandMessage = localizedText("dictation.live.noTextField", uiLanguageCode());
        return;
    }
    // Direct insertion is preferred; typing by keyboard is considered only when the field does not
    // accept it.
    if (model_.insertion().focusedTextTarget->canInsertLive()) {
        model_.insertion().liveInsertionMethod = LiveInsertionMethod::accessibility;
        return;
    }
    // Typed keys land wherever the caret is, so the keyboard is allowed only for an empty
    // selection in a field that still has the focus.
    auto const& captured = model_.insertion().focusedTextTarget->context.selectionRange;
    if (captured.length == 0 && model_.insertion().focusedTextTarget->isStillFocused()
        && model_.insertion().insertionDesktop) {
        auto const current = model_.insertion().insertionDesktop->access.accessibility.copyAttributeValue(
            model_.insertion().focusedTextTarget->element, accessibility::attribute::selectedTextRange);
        // The caret is read again and must not have moved. If 12 with length 0 was captured, a
        // reading of 12 with length 0 chooses the keyboard, while 15, or a selection of length 4,
        // refuses it. A failed read or a value of another type gives null and refuses too.
        auto const* range = current.ok() ? std::get_if<accessibility::Range>(&current.value) : nullptr;
        if (range && range->length == 0 && range->location == captured.location) {
            model_.insertion().liveInsertionMethod = LiveInsertionMethod::keyboard;
            return;
        }
    }
    // This does not stop the dictation: beginDictation goes on to start recognition, and only the
    // progressive writing is given up.
    model_.insertion().liveInsertionUnavailable = true;
    commandMessage = localizedText("dictation.live.fieldRefusesProgressive", uiLanguageCode());
}

void DictationState::startRecognition(bool commandMode)
{
    model_.mainExecutor().assertCurrent();
    auto const decision = model_.engines().asrRoutingDecision();
    auto const locale = localeIdentifier(*model_.library().languageMode);
    // Recorded before the attempt, so a start that then fails is counted as started and is
    // followed by start_failed.
    auto started = LocalUsageEvent::make(LocalUsageEvent::Kind::dictationStarted, model_.mainExecutor().clock().now());
    started.language = locale;
    started.provider = std::string(rawValue(decision.provider));
    model_.recordUsageEvent(std::move(started));

    // An override takes precedence over the routed engine. activeRecognizer holds just the
    // address, so the recogniser must outlive the session.
    SpeechRecognitionProvider& chosen
        = recognizerOverride ? *recognizerOverride : model_.engines().recognizerForCurrentRoute();
    auto const hints = speechHints(decision);
    activeRecognizer = &chosen;
    auto const fallback = takeoverEngine();
    takeoverFallback_ = fallback;
    cloudCaptureHeld_ = false;
    // Audio is kept for a second engine only when the choice is automatic, the cloud is streaming,
    // and an engine is there to take over. If one of these fails the buffer is null, and
    // startAudioCapture hands that null to the relay.
    bool const keepsTakeoverAudio = *model_.engines().asrProviderPreference == ASRProviderPreference::automatic
        && decision.provider == ASRRoutingDecision::Provider::cloudStreaming
        && fallback != ASRRoutingDecision::Provider::unavailable;
    takeoverBuffer = keepsTakeoverAudio ? std::make_shared<DictationTakeoverAudio>() : nullptr;
    auto const preferred
        = model_.defaults().stringArrayForKey("orvalin.microphone-priority").value_or(std::vector<std::string> {});
    activeLocaleIdentifier = locale;
    activeContextualStrings = hints;
    // The microphone opens before the recogniser has started. The relay holds its delivery until
    // startDelivering below, so the first words are not sent to a recogniser that is not ready.
    dictationRelay->holdUntilStarted();
    try {
        startAudioCapture(chosen, preferred);
    } catch (...) {
        // Null, because the recogniser has not been started yet and there is nothing to cancel.
        releaseFailedStart(nullptr);
        throw;
    }
    try {
        // The engines' profiles are set before start, so that this session runs with the current
        // choice; each voice profile other than singing is passed as "speech".
        model_.engines().cloudRecognizer.audioProfile
            = *model_.engines().voiceProfile == VoiceProfile::singing ? "singing" : "speech";
        model_.engines().localWhisperRecognizer.voiceProfile = *model_.engines().voiceProfile;
        std::optional<AudioInputDevice> device;
        if (model_.capture().audioPlatform.hardware && model_.capture().audioPlatform.screens) {
            device = AudioInputDevice::chosenInputDevice(
                *model_.capture().audioPlatform.hardware, *model_.capture().audioPlatform.screens, preferred);
        }
        model_.capture().activeMicrophoneName = device ? std::optional(device->name) : std::nullopt;
        recognitionProviderIdentifier = chosen.identifier();
        activeSpeechHints = hints;
        // Raised before the handlers are made, so they carry the new number. If the last session
        // was 7, this one is 8, and an end that still arrives with 7 is ignored.
        dictationGeneration += 1;
        auto const generation = dictationGeneration;
        chosen.start(locale, hints, sessionTextHandler(generation), sessionEndHandler(generation));
        dictationRelay->startDelivering();
    } catch (...) {
        // The recogniser may have got partway through its start, so here it is cancelled as well.
        releaseFailedStart(&chosen);
        throw;
    }
    // The recording state appears only once capture, recogniser and relay are all running, so a
    // failed start never shows as a recording.
    didStartRecording(commandMode);
    armTakeoverWatch(fallback);
    startLog().notice("asr:takeover-armé");
}

void DictationState::releaseFailedStart(SpeechRecognitionProvider* started)
{
    model_.mainExecutor().assertCurrent();
    // A failed start never leaves the microphone open, nor a recording or take-over audio behind.
    if (started) {
        started->cancel();
    }
    model_.capture().dictationAudioSession.stop();
    dictationRelay->reset();
    if (model_.library().dictationAudioStore) {
        model_.library().dictationAudioStore->finishRecording(std::nullopt);
    }
    takeoverBuffer.reset();
}

SpeechRecognitionProvider::TextHandler DictationState::sessionTextHandler(std::int64_t generation)
{
    // The handler may be called after the model has gone, hence the weak pointer. The generation
    // travels with each text, so the receiver can tell which session it came from.
    return [self = std::weak_ptr(dictationSelf_), generation](std::string const& text) {
        if (auto const alive = self.lock()) {
            (*alive)->dictation().receivePartialTranscript(text, generation);
        }
    };
}

SpeechRecognitionProvider::EndHandler DictationState::sessionEndHandler(std::int64_t generation)
{
    // The outcome is passed on from whichever thread the recogniser uses; receiveRecognitionEnd
    // moves the work to the main actor.
    return [self = std::weak_ptr(dictationSelf_), generation](RecognitionOutcome outcome) {
        if (auto const alive = self.lock()) {
            (*alive)->dictation().receiveRecognitionEnd(std::move(outcome), generation);
        }
    };
}

void DictationState::didStartRecording(bool commandMode)
{
    model_.mainExecutor().assertCurrent();
    startLog().notice("asr:session-etablie");
    // Only the message of an earlier refused start is removed, since it no longer holds. A message
    // that another part has set in the meantime stays.
    if (refusedStartMessage_ && *model_.authorizationMessage == refusedStartMessage_) {
        model_.authorizationMessage = std::nullopt;
    }
    refusedStartMessage_.reset();
    playDictationSound(DictationSoundCue::start, *model_.dictationSoundsEnabled);
    isRecording = true;
    commandModeArmed = commandMode;
    if (commandMode && eventMonitors) {
        // The monitor is created at the first command-mode start and then reused;
        // finishRecognition stops it when the session ends.
        if (!commandModeEscapeMonitor) {
            commandModeEscapeMonitor = std::make_unique<CommandModeEscapeMonitor>(*eventMonitors);
        }
        commandModeEscapeMonitor->start([self = std::weak_ptr(dictationSelf_)] {
            if (auto const alive = self.lock()) {
                (*alive)->dictation().handleCommandModeEscape();
            }
        });
    }
    dictationStatus = DictationStatus::phase(DictationStatus::Phase::recording);
    elapsed = 0;
    model_.capture().levelMeter.reset();
    if (auto* const overlay = model_.overlayController()) {
        // The overlay keeps these callbacks between dictations, so they must not keep the model
        // alive; each one locks it when pressed.
        overlay->state().onStop = [self = std::weak_ptr(dictationSelf_)] {
            if (auto const alive = self.lock()) {
                (*alive)->dictation().overlayStopAction();
            }
        };
        overlay->state().onCancel = [self = std::weak_ptr(dictationSelf_)] {
            if (auto const alive = self.lock()) {
                (*alive)->dictation().overlayCancelAction();
            }
        };
        overlay->show(static_cast<int>(*elapsed));
    }
    // One tick a second: the warning comes at 1140, which is 19 minutes, and the stop at 1200,
    // which is 20. Assigning the new timer replaces any earlier one, so the clock does not count
    // twice.
    ticker = std::make_unique<RepeatingTimer>(
        model_.mainExecutor(), std::chrono::seconds(1), [self = std::weak_ptr(dictationSelf_)] {
            if (auto const alive = self.lock()) {
                (*alive)->dictation().tickDictationClock(1140, 1200);
            }
        });
}

} // namespace lumora
