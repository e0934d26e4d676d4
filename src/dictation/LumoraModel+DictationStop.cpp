// Stopping a recording, the end of the recogniser's session, the time limit and the input-signal watch. Main actor,
// except receiveRecognitionEnd, which only schedules.
#include <cmath>

#include <fmt/format.h>

#include "app/LumoraModel.hpp"
#include "app/StartupLog.hpp"
#include "dictation/DictationFinalizationError.hpp"
#include "dictation/DictationProviderRelay.hpp"
#include "dictation/DictationRecoveryNotifier.hpp"
#include "dictation/DictationSound.hpp"
#include "library/LibraryState.hpp"
#include "overlay/DictationOverlayController.hpp"
#include "platform/appkit/Panel.hpp"
#include "platform/text/TextFolding.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/RepeatingTimer.hpp"
#include "runtime/SleepFor.hpp"
#include "system/CommandModeEscapeMonitor.hpp"
#include "ui/pages/DurationWording.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;

constexpr auto finalizationWatchdogDelay = 30s;
constexpr double weakSignalSpeechSeconds = 2.5;
constexpr double weakSignalPeak = 0.028;
constexpr char const* recognitionFailedMessage = "La reconnaissance vocale a échoué."; // an error without text

bool isBlank(std::string const& text) { return text::trimmingWhitespaceAndNewlines(text).empty(); }

// Through the notifier's centre: its settings first, then the warning when they allow it.
void postSignalWarning(DictationRecoveryNotifier& notifier, bool timeLimit)
{
    if (!notifier.canPost(NotificationCategory::dictationFailure)) {
        return;
    }
    auto& center = notifier.center();
    center.getNotificationSettings(
        [notifier = notifier.shared_from_this(), &center, timeLimit](notifications::NotificationSettings settings) {
            if (timeLimit) {
                notifier->postTimeLimitWarning(settings, center);
            } else {
                notifier->postWeakSignalWarning(settings, center);
            }
        });
}

} // namespace

void LumoraModel::stopDictation()
{
    mainExecutor().assertCurrent();
    if (!*isRecording) {
        return;
    }
    playDictationSound(DictationSoundCue::stop, *dictationSoundsEnabled);
    dictationStatus = DictationStatus::phase(DictationStatus::Phase::finalizing);
    bool const willFinish = activeRecognizer && activeRecognizer->finalizesAfterStop();
    if (activeRecognizer) {
        activeRecognizer->stop();
    }
    takeoverWatchdog.reset();
    isRecording = false;
    ticker.reset();
    auto* const overlay = overlayController();
    if (willFinish) {
        if (overlay) {
            overlay->showFinalizing();
        }
        startFinalizationWatchdog();
        return;
    }
    if (overlay) {
        overlay->hide();
    }
    finalizeDictation();
}

void LumoraModel::startFinalizationWatchdog()
{
    mainExecutor().assertCurrent();
    finalizationWatchdog.reset();
    finalizationWatchdog = spawn(mainExecutor(), runFinalizationWatchdog(dictationEndSelf_, mainExecutor()));
}

Task<void> LumoraModel::runFinalizationWatchdog(std::weak_ptr<LumoraModel*> self, MainExecutor& executor)
{
    co_await sleepFor(executor, finalizationWatchdogDelay);
    auto const alive = self.lock();
    if (!alive) {
        co_return;
    }
    auto& model = **alive;
    if (*model.dictationStatus != DictationStatus::phase(DictationStatus::Phase::finalizing)) {
        co_return;
    }
    if (model.activeRecognizer) {
        model.activeRecognizer->cancel();
    }
    model.finishRecognition(isBlank(*model.transcript) ? RecognitionOutcome::failure(std::make_exception_ptr(
                                DictationFinalizationError(DictationFinalizationError::Kind::unresponsiveRecognizer)))
                                                       : RecognitionOutcome::success());
}

void LumoraModel::receiveRecognitionEnd(RecognitionOutcome outcome, std::int64_t generation)
{
    mainExecutor().post([self = std::weak_ptr(dictationEndSelf_), outcome = std::move(outcome), generation] {
        auto const alive = self.lock();
        if (alive && (*alive)->dictationGeneration == generation) {
            (*alive)->finishRecognition(outcome);
        }
    });
}

void LumoraModel::finishRecognition(RecognitionOutcome outcome)
{
    mainExecutor().assertCurrent();
    if (!*isRecording && *dictationStatus != DictationStatus::phase(DictationStatus::Phase::finalizing)) {
        return;
    }
    ++dictationGeneration;
    finalizationWatchdog.reset();
    isRecording = false;
    activeRecognizer = nullptr;
    takeoverWatchdog.reset();
    takeoverBuffer.reset();
    dictationRelay->reset();
    activeLocaleIdentifier.clear();
    activeContextualStrings.clear();
    ticker.reset();

    auto* const overlay = overlayController();
    if (outcome.succeeded() || !isBlank(*transcript)) {
        if (overlay) {
            overlay->hide();
        }
        if (!outcome.succeeded()) {
            operationMessage = describeException(outcome.error, recognitionFailedMessage);
        }
        finalizeDictation();
    } else {
        auto const description = describeException(outcome.error, recognitionFailedMessage);
        if (!liveInsertedText.empty()) {
            completeLiveInsertion();
        }
        recordUsageEvent(std::string("recognition_failed"));
        auto const entry = library().appendHistory(std::string("recognition_failed"), description);
        if (recoveryNotifier) {
            recoveryNotifier->postDictationFailure(
                description, entry ? std::optional<UUID>(entry->id) : std::nullopt, entry.has_value());
        }
        if (overlay) {
            overlay->showFailure(description);
        }
        dictationStatus = DictationStatus::failed(description);
    }

    commandModeArmed = false;
    voiceCommandGesture = DictationGestureRecognizer {};
    if (commandModeEscapeMonitor) {
        commandModeEscapeMonitor->stop();
    }
    prewarmLocalEngines(ModelPrewarmPolicy::PrewarmTrigger::dictationEnded);
}

void LumoraModel::tickDictationClock(std::int64_t warnAt, std::int64_t stopAt)
{
    mainExecutor().assertCurrent();
    elapsed = *elapsed + 1;
    if (auto* const overlay = overlayController(); overlay && overlay->panel() && overlay->panel()->isVisible()) {
        overlay->state().elapsed = static_cast<int>(*elapsed);
    }
    checkInputSignal();
    if (*elapsed == warnAt) {
        if (recoveryNotifier) {
            postSignalWarning(*recoveryNotifier, true);
        }
    } else if (*elapsed >= stopAt) {
        authorizationMessage
            = "La limite de " + durationWording(stopAt) + " est atteinte. Orvalin finalise et conserve votre dictée.";
        stopDictation();
    }
}

void LumoraModel::checkInputSignal()
{
    mainExecutor().assertCurrent();
    if (dictationAudioSession.takeDeviceChanged()) {
        inputSignalWarning = std::string("Le microphone a changé pendant la dictée.");
        if (recoveryNotifier) {
            postSignalWarning(*recoveryNotifier, false);
        }
    } else {
        if (warnedWeakSignalThisDictation) {
            return;
        }
        auto const peak = signalWatch.peak();
        auto const speechSeconds = signalWatch.speechSeconds();
        if (speechSeconds < weakSignalSpeechSeconds || !(peak > 0 && peak < weakSignalPeak)) {
            return;
        }
        warnedWeakSignalThisDictation = true;
        startupLog(fmt::format("asr:signal-faible peak={:.4f} speech={:.1f}", peak, speechSeconds));
        if (recoveryNotifier) {
            postSignalWarning(*recoveryNotifier, false);
        }
        inputSignalWarning = std::string("Niveau d'entrée très faible — vérifiez Réglages Système > Son > Entrée.");
    }
    if (auto* const overlay = overlayController(); overlay && *inputSignalWarning) {
        overlay->showWeakSignal(**inputSignalWarning);
    }
}

} // namespace lumora
