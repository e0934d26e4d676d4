// The start of a dictation: the start checks and permissions, the start failure, and the beginning itself (captured
// field, deny lists, session reset, input volume, live-insertion method, recognition and the recording state).
#include <cmath>

#include "account/AccountState.hpp"
#include "app/LumoraModel.hpp"
#include "audio/DictationAudioStore.hpp"
#include "audio/SpeechRecognitionError.hpp"
#include "dictation/DictationProviderRelay.hpp"
#include "dictation/DictationRecoveryNotifier.hpp"
#include "dictation/DictationSound.hpp"
#include "insertion/InsertionDesktop.hpp"
#include "meetings/MeetingRecorder.hpp"
#include "overlay/DictationOverlayController.hpp"
#include "platform/defaults/UserDefaults.hpp"
#include "platform/log/Logger.hpp"
#include "platform/text/TextFolding.hpp"
#include "recognizers/local/LocalAudioBufferStore.hpp"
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

bool meetingCaptureActive(MeetingRecorder const* recorder)
{
    if (!recorder) {
        return false;
    }
    using State = MeetingCaptureMachine::State;
    auto const state = recorder->machine->state;
    return state == State::consentRecorded || state == State::capturing || state == State::stopping;
}

std::string volumeText(float volume)
{
    return fmt::format("{}", volume); // fmt prints a float in its shortest round-trip form
}

} // namespace

// --- Start checks -------------------------------------------------------------------------------

void LumoraModel::startDictation(bool commandMode)
{
    mainExecutor().assertCurrent();
    if (meetingCaptureActive(meetingRecorder().get())) {
        operationMessage = "Une réunion est en cours : arrêtez-la avant de dicter.";
        return;
    }
    // An AI command or a translation keeps the finalising status while its request is out: settling it as a stuck
    // dictation would send the request again and let its late answer land in the new recording.
    if (*isTransforming || *isTranslating) {
        return;
    }
    if (isFinalizingStatus(*dictationStatus)) {
        settleStuckFinalization();
        authorizationMessage = std::nullopt;
    }
    if (*isRecording || isFinalizingStatus(*dictationStatus)) {
        return;
    }
    if (!account().accountEmail->has_value()) {
        authorizationMessage = "Connectez-vous à votre compte Orvalin pour commencer une dictée.";
        return;
    }
    if (!ensureMicrophoneAccess(commandMode) || !ensureSpeechRecognitionAccess(commandMode) || !ensureCloudConsent()) {
        return;
    }
    try {
        beginDictation(commandMode);
    } catch (...) {
        handleStartFailure(std::current_exception());
    }
}

void LumoraModel::settleStuckFinalization()
{
    mainExecutor().assertCurrent();
    if (!isFinalizingStatus(*dictationStatus)) {
        return;
    }
    if (!text::trimmingWhitespaceAndNewlines(*transcript).empty()) {
        finalizationWatchdog.reset();
        if (activeRecognizer) {
            activeRecognizer->cancel();
        }
        finishRecognition(RecognitionOutcome::success());
    } else {
        cancelDictation();
    }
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
    return [self = std::move(self), &main, commandMode, refusal, refusalError](bool granted) {
        main.post([self, commandMode, refusal, refusalError, granted] {
            auto const alive = self.lock();
            if (!alive) {
                return;
            }
            auto& model = **alive;
            model.refreshSystemAuthorizations();
            model.refreshPermissionStatus();
            if (granted) {
                model.startDictation(commandMode);
                return;
            }
            model.recordErrorEvent(refusal);
            model.authorizationMessage = std::string(SpeechRecognitionError(refusalError).what());
        });
    };
}

} // namespace

bool LumoraModel::ensureMicrophoneAccess(bool commandMode)
{
    mainExecutor().assertCurrent();
    switch (systemPermissions->microphoneStatus()) {
    case PermissionState::authorized:
        return true;
    case PermissionState::denied:
    case PermissionState::restricted:
        recordErrorEvent(ErrorEventCategory::permissionMicrophone);
        authorizationMessage = "Le microphone est refusé par macOS. Ouvrez Diagnostics puis « Autoriser le "
                               "microphone » pour le réactiver.";
        return false;
    case PermissionState::notDetermined:
        break;
    }
    // The answer comes on a thread of the system's: only a main-actor turn touches the model.
    systemPermissions->requestMicrophoneAccess(
        [answer = startAfterPermissionAnswer(std::weak_ptr(dictationSelf_), mainExecutor(), commandMode,
             ErrorEventCategory::permissionMicrophone, SpeechRecognitionError::Kind::microphoneDenied)](
            bool granted) { answer(granted); });
    return false;
}

bool LumoraModel::ensureSpeechRecognitionAccess(bool commandMode)
{
    mainExecutor().assertCurrent();
    if (asrRoutingDecision().provider != ASRRoutingDecision::Provider::appleSpeech || *speechGranted) {
        return true;
    }
    if (systemPermissions->speechRecognitionStatus() != PermissionState::notDetermined) {
        recordErrorEvent(ErrorEventCategory::permissionSpeech);
        authorizationMessage = "Apple Speech est refusé par macOS. Sélectionnez Whisper local ou autorisez la "
                               "reconnaissance vocale dans Diagnostics.";
        return false;
    }
    systemPermissions->requestSpeechRecognition(
        [answer = startAfterPermissionAnswer(std::weak_ptr(dictationSelf_), mainExecutor(), commandMode,
             ErrorEventCategory::permissionSpeech, SpeechRecognitionError::Kind::speechDenied)](
            PermissionState status) { answer(status == PermissionState::authorized); });
    return false;
}

bool LumoraModel::ensureCloudConsent()
{
    mainExecutor().assertCurrent();
    if (!asrRoutingDecision().requiresCloudConsent) {
        return true;
    }
    if (account().teamPolicy->disableCloudTranscription) {
        authorizationMessage = "La politique de votre organisation interdit la transcription cloud. Installez Whisper "
                               "local ou utilisez Apple Speech sur l’appareil.";
    } else {
        authorizationMessage = std::nullopt;
        cloudConsentPromptPresented = true;
    }
    return false;
}

void LumoraModel::handleStartFailure(std::exception_ptr error)
{
    mainExecutor().assertCurrent();
    std::string description;
    try {
        std::rethrow_exception(error);
    } catch (std::exception const& failure) {
        description = failure.what();
    } catch (...) {
        description = "erreur inconnue";
    }
    startLog().notice("asr:demarrage-echoue " + description);
    activeRecognizer = nullptr;
    recognitionProviderIdentifier = std::nullopt;
    if (recognitionStartedAt) {
        recordUsageEvent(std::string("start_failed"));
    }
    recordErrorEvent(ErrorEventCategory::dictationStart);
    playDictationSound(DictationSoundCue::failure, *dictationSoundsEnabled);
    dictationStatus = DictationStatus::failed(description);
}

// --- Beginning a dictation ----------------------------------------------------------------------

void LumoraModel::beginDictation(bool commandMode)
{
    mainExecutor().assertCurrent();
    focusedTextTarget = insertionDesktop ? FocusedTextTarget::captureFocusedField(insertionDesktop->access) : nullptr;
    focusedTextContext = focusedTextTarget ? std::optional(focusedTextTarget->context) : std::nullopt;
    if (*focusedTextContext) {
        targetApplication = (*focusedTextContext)->application;
    } else {
        targetApplication
            = insertionDesktop ? FocusedApplication::frontmost(insertionDesktop->access.workspace) : std::nullopt;
    }
    liveInsertedText.clear();
    liveInsertionUnavailable = false;
    liveInsertionMethod = LiveInsertionMethod::accessibility;
    if (isApplicationDenied(*targetApplication, account().teamPolicy->applicationDenylist)) {
        authorizationMessage = "La politique de votre organisation interdit la dictée dans cette application.";
        return;
    }
    std::optional<std::string> const documentURL
        = *focusedTextContext ? (*focusedTextContext)->documentURL : std::nullopt;
    if (isWebPageDenied(documentURL, account().teamPolicy->browserURLDenylist)) {
        authorizationMessage = "La politique de votre organisation interdit la dictée sur cette page.";
        return;
    }
    resetDictationSession();
    checkInputVolume();
    prepareLiveInsertion();
    startRecognition(commandMode);
}

void LumoraModel::resetDictationSession()
{
    mainExecutor().assertCurrent();
    pendingExternalCommand.reset();
    pendingCommandContent.clear();
    detectedLanguage = std::nullopt;
    transcript = std::string();
    rawTranscript.clear();
    commandUndoStack.clear();
    commandGate = VoiceCommandStabilityGate {};
    commandMessage = std::nullopt;
    dictionarySuggestion = std::nullopt;
    appliedCorrections = std::vector<AppliedDictationCorrection> {};
    insertionStatus = DictationInsertionStatus {};
    recognitionStartedAt = mainExecutor().clock().now();
    firstRecognitionResultAt.reset();
    dictationRelay->reset();
    signalWatch.reset();
    warnedWeakSignalThisDictation = false;
    inputSignalWarning = std::nullopt;
}

void LumoraModel::checkInputVolume()
{
    mainExecutor().assertCurrent();
    auto const preferred
        = defaults().stringArrayForKey("orvalin.microphone-priority").value_or(std::vector<std::string> {});
    std::optional<AudioInputDevice> device;
    if (audioPlatform.hardware && audioPlatform.screens) {
        device = AudioInputDevice::chosenInputDevice(*audioPlatform.hardware, *audioPlatform.screens, preferred);
    }
    auto const volume
        = device ? AudioInputDevice::inputVolume(*audioPlatform.hardware, device->audioDeviceID) : std::nullopt;
    if (!volume) {
        startLog().notice("asr:input-volume=nil");
        return;
    }
    startLog().notice("asr:input-volume=" + volumeText(*volume));
    if (*volume >= 0.25f) {
        warnedLowVolumeDevices.erase(device->audioDeviceID);
        return;
    }
    if (!warnedLowVolumeDevices.insert(device->audioDeviceID).second) {
        return; // warned about already: once per low spell
    }
    if (recoveryNotifier && recoveryNotifier->canPost(NotificationCategory::dictationFailure)) {
        auto& center = recoveryNotifier->center();
        center.getNotificationSettings([notifier = recoveryNotifier, &center](
                                           auto settings) { notifier->postWeakSignalWarning(settings, center); });
    }
    inputSignalWarning = fmt::format("Volume d'entrée à {} % — remontez-le dans Réglages Système > Son > Entrée.",
        static_cast<int>(std::floor(*volume * 100)));
}

void LumoraModel::prepareLiveInsertion()
{
    mainExecutor().assertCurrent();
    if (!*liveInsertionEnabled || *translationEnabled) {
        return;
    }
    if (!focusedTextTarget) {
        liveInsertionUnavailable = true;
        commandMessage = "L’application active n’expose pas de champ de texte à Orvalin. Le texte complet sera "
                         "inséré à la fin.";
        return;
    }
    if (focusedTextTarget->canInsertLive()) {
        liveInsertionMethod = LiveInsertionMethod::accessibility;
        return;
    }
    auto const& captured = focusedTextTarget->context.selectionRange;
    if (captured.length == 0 && focusedTextTarget->isStillFocused() && insertionDesktop) {
        auto const current = insertionDesktop->access.accessibility.copyAttributeValue(
            focusedTextTarget->element, accessibility::attribute::selectedTextRange);
        auto const* range = current.ok() ? std::get_if<accessibility::Range>(&current.value) : nullptr;
        if (range && range->length == 0 && range->location == captured.location) {
            liveInsertionMethod = LiveInsertionMethod::keyboard;
            return;
        }
    }
    liveInsertionUnavailable = true;
    commandMessage = "Ce champ ne permet pas l’écriture progressive. Orvalin insérera le texte complet à la fin.";
}

void LumoraModel::startRecognition(bool commandMode)
{
    mainExecutor().assertCurrent();
    auto const decision = asrRoutingDecision();
    auto const locale = localeIdentifier(*languageMode);
    auto started = LocalUsageEvent::make(LocalUsageEvent::Kind::dictationStarted, mainExecutor().clock().now());
    started.language = locale;
    started.provider = std::string(rawValue(decision.provider));
    recordUsageEvent(std::move(started));

    SpeechRecognitionProvider& chosen = recognizerOverride ? *recognizerOverride : recognizerForCurrentRoute();
    auto const hints = speechHints(decision);
    activeRecognizer = &chosen;
    auto const fallback = takeoverEngine();
    bool const keepsTakeoverAudio = *asrProviderPreference == ASRProviderPreference::automatic
        && decision.provider == ASRRoutingDecision::Provider::cloudStreaming
        && fallback != ASRRoutingDecision::Provider::unavailable;
    takeoverBuffer = keepsTakeoverAudio ? std::make_shared<LocalAudioBufferStore>() : nullptr;
    auto const preferred
        = defaults().stringArrayForKey("orvalin.microphone-priority").value_or(std::vector<std::string> {});
    activeLocaleIdentifier = locale;
    activeContextualStrings = hints;
    try {
        startAudioCapture(chosen, preferred);
    } catch (...) {
        releaseFailedStart(nullptr);
        throw;
    }
    try {
        cloudRecognizer.audioProfile = *voiceProfile == VoiceProfile::singing ? "singing" : "speech";
        localWhisperRecognizer.voiceProfile = *voiceProfile;
        std::optional<AudioInputDevice> device;
        if (audioPlatform.hardware && audioPlatform.screens) {
            device = AudioInputDevice::chosenInputDevice(*audioPlatform.hardware, *audioPlatform.screens, preferred);
        }
        activeMicrophoneName = device ? std::optional(device->name) : std::nullopt;
        recognitionProviderIdentifier = chosen.identifier();
        activeSpeechHints = hints;
        dictationGeneration += 1;
        auto const generation = dictationGeneration;
        chosen.start(locale, hints, sessionTextHandler(generation), sessionEndHandler(generation));
    } catch (...) {
        releaseFailedStart(&chosen);
        throw;
    }
    didStartRecording(commandMode);
    armTakeoverWatch(fallback);
    startLog().notice("asr:takeover-armé");
}

void LumoraModel::releaseFailedStart(SpeechRecognitionProvider* started)
{
    mainExecutor().assertCurrent();
    // A failed start never leaves the microphone open, nor a recording or take-over audio behind.
    if (started) {
        started->cancel();
    }
    dictationAudioSession.stop();
    dictationRelay->reset();
    if (dictationAudioStore) {
        dictationAudioStore->finishRecording(std::nullopt);
    }
    takeoverBuffer.reset();
}

SpeechRecognitionProvider::TextHandler LumoraModel::sessionTextHandler(std::int64_t generation)
{
    return [self = std::weak_ptr(dictationSelf_), generation](std::string const& text) {
        if (auto const alive = self.lock()) {
            (*alive)->receivePartialTranscript(text, generation);
        }
    };
}

SpeechRecognitionProvider::EndHandler LumoraModel::sessionEndHandler(std::int64_t generation)
{
    return [self = std::weak_ptr(dictationSelf_), generation](RecognitionOutcome outcome) {
        if (auto const alive = self.lock()) {
            (*alive)->receiveRecognitionEnd(std::move(outcome), generation);
        }
    };
}

void LumoraModel::didStartRecording(bool commandMode)
{
    mainExecutor().assertCurrent();
    startLog().notice("asr:session-etablie");
    playDictationSound(DictationSoundCue::start, *dictationSoundsEnabled);
    isRecording = true;
    commandModeArmed = commandMode;
    if (commandMode && eventMonitors) {
        if (!commandModeEscapeMonitor) {
            commandModeEscapeMonitor = std::make_unique<CommandModeEscapeMonitor>(*eventMonitors);
        }
        commandModeEscapeMonitor->start([self = std::weak_ptr(dictationSelf_)] {
            if (auto const alive = self.lock()) {
                (*alive)->handleCommandModeEscape();
            }
        });
    }
    dictationStatus = DictationStatus::phase(DictationStatus::Phase::recording);
    elapsed = 0;
    levelMeter.reset();
    if (auto* const overlay = overlayController()) {
        overlay->state().onStop = [self = std::weak_ptr(dictationSelf_)] {
            if (auto const alive = self.lock()) {
                (*alive)->overlayStopAction();
            }
        };
        overlay->state().onCancel = [self = std::weak_ptr(dictationSelf_)] {
            if (auto const alive = self.lock()) {
                (*alive)->overlayCancelAction();
            }
        };
        overlay->show(static_cast<int>(*elapsed));
    }
    ticker = std::make_unique<RepeatingTimer>(
        mainExecutor(), std::chrono::seconds(1), [self = std::weak_ptr(dictationSelf_)] {
            if (auto const alive = self.lock()) {
                (*alive)->tickDictationClock(1140, 1200);
            }
        });
}

} // namespace lumora
