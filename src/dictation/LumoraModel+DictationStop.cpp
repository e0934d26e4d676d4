// Stopping a recording, the end of the recogniser's session, the time limit and the input-signal watch. Main actor,
// except receiveRecognitionEnd, which only schedules.
#include <cmath>

#include "app/LocalizedCatalogStore.hpp"

#include <fmt/format.h>

#include "app/LumoraModel.hpp"
#include "app/StartupLog.hpp"
#include "audio/CaptureState.hpp"
#include "dictation/DictationFinalizationError.hpp"
#include "dictation/DictationProviderRelay.hpp"
#include "dictation/DictationRecoveryNotifier.hpp"
#include "dictation/DictationSound.hpp"
#include "dictation/DictationState.hpp"
#include "dictation/EngineState.hpp"
#include "insertion/InsertionState.hpp"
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

// The longest wait, after a stop, for a recogniser that finishes by itself; then
// runFinalizationWatchdog ends the dictation in its place.
constexpr auto finalizationWatchdogDelay = 30s;
// A low peak is judged only after this much speech, so that a quiet beginning does not raise the
// warning.
constexpr double weakSignalSpeechSeconds = 2.5;
constexpr double weakSignalPeak = 0.028;
// For an error without text of its own.
std::string recognitionFailedMessage() { return localizedText("dictation.failure.recognition", uiLanguageCode()); }

bool isBlank(std::string const& text) { return text::trimmingWhitespaceAndNewlines(text).empty(); }

// Through the notifier's centre: its settings first, then the warning when they allow it.
void postSignalWarning(DictationRecoveryNotifier& notifier, bool timeLimit)
{
    if (!notifier.canPost(NotificationCategory::dictationFailure)) {
        return;
    }
    auto& center = notifier.center();
    // The answer can come after the caller has returned, so the notifier is held through
    // shared_from_this; it must therefore be owned by a shared_ptr.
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

void DictationState::stopDictation()
{
    model_.mainExecutor().assertCurrent();
    // A stop can come while no recording is running, for instance before a start has taken hold;
    // then only a delayed start is withdrawn.
    if (!*isRecording) {
        withdrawDelayedStart();
        return;
    }
    playDictationSound(DictationSoundCue::stop, *model_.dictationSoundsEnabled);
    // Set before isRecording turns false, because finishRecognition ignores an end that finds
    // neither a recording nor a finalising status.
    dictationStatus = DictationStatus::phase(DictationStatus::Phase::finalizing);
    // Asked before stop, while the session is still running. An end reported from within stop is
    // only posted, so activeRecognizer stays valid for the rest of this method.
    bool const willFinish = activeRecognizer && activeRecognizer->finalizesAfterStop();
    if (activeRecognizer) {
        activeRecognizer->stop();
    }
    takeoverWatchdog.reset();
    isRecording = false;
    ticker.reset();
    auto* const overlay = model_.overlayController();
    // A recogniser that still has text to deliver ends through its end handler, with the watchdog
    // as the fallback. For the others the transcript is already complete and is finalised at once.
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

void DictationState::startFinalizationWatchdog()
{
    model_.mainExecutor().assertCurrent();
    finalizationWatchdog.reset();
    finalizationWatchdog
        = spawn(model_.mainExecutor(), runFinalizationWatchdog(dictationEndSelf_, model_.mainExecutor()));
}

Task<void> DictationState::runFinalizationWatchdog(std::weak_ptr<LumoraModel*> self, MainExecutor& executor)
{
    // The model may go away during this wait, so the coroutine works from the weak pointer and
    // locks it only afterwards.
    co_await sleepFor(executor, finalizationWatchdogDelay);
    auto const alive = self.lock();
    if (!alive) {
        co_return;
    }
    auto& model = **alive;
    // The dictation may have ended in the meantime; a status other than finalising leaves the
    // watchdog nothing to do.
    if (*model.dictation().dictationStatus != DictationStatus::phase(DictationStatus::Phase::finalizing)) {
        co_return;
    }
    // Cancelled first, since finishRecognition clears the pointer. Text heard so far is then kept
    // as a success, and only a blank transcript becomes the unresponsive-recogniser failure.
    if (model.dictation().activeRecognizer) {
        model.dictation().activeRecognizer->cancel();
    }
    model.dictation().finishRecognition(isBlank(*model.dictation().transcript)
            ? RecognitionOutcome::failure(std::make_exception_ptr(
                DictationFinalizationError(DictationFinalizationError::Kind::unresponsiveRecognizer)))
            : RecognitionOutcome::success());
}

void DictationState::receiveRecognitionEnd(RecognitionOutcome outcome, std::int64_t generation)
{
    // Callable from another thread, as it only posts. The generation is compared inside the posted
    // turn, where no other main-actor work can change it, so the end of an older session is
    // dropped.
    model_.mainExecutor().post([self = std::weak_ptr(dictationEndSelf_), outcome = std::move(outcome), generation] {
        auto const alive = self.lock();
        if (alive && (*alive)->dictation().dictationGeneration == generation) {
            // A failed cloud session may go on with a local engine. The held capture is told the
            // result either way, and the dictation is finished only if nothing took over.
            bool const continued = (*alive)->dictation().continueLocallyAfterCloudFailure(outcome);
            (*alive)->dictation().releaseHeldCloudCapture(continued);
            if (continued) {
                return;
            }
            (*alive)->dictation().finishRecognition(outcome);
        }
    });
}

void DictationState::finishRecognition(RecognitionOutcome outcome)
{
    model_.mainExecutor().assertCurrent();
    // Lets one end through per dictation: a second one, such as a late end after the watchdog,
    // finds the status changed or the final text being written.
    if (writingFinalText_
        || (!*isRecording && *dictationStatus != DictationStatus::phase(DictationStatus::Phase::finalizing))) {
        return;
    }
    // Makes callbacks still on their way outdated at once: if the session was 8 the counter is now
    // 9, and an end that carries 8 no longer matches.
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

    auto* const overlay = model_.overlayController();
    // With quitDone_ set, the result goes to recordDictationAtQuit whatever the outcome. Otherwise
    // any text heard is finalised even after an error, which is then shown as a message, and only
    // a blank transcript counts as a failed dictation.
    if (quitDone_) {
        recordDictationAtQuit();
    } else if (outcome.succeeded() || !isBlank(*transcript)) {
        if (overlay) {
            overlay->hide();
        }
        if (!outcome.succeeded()) {
            model_.operationMessage
                = model_.engines().recognitionFailureMessage(outcome.error, recognitionFailedMessage());
        }
        finalizeDictation();
    } else {
        auto description = model_.engines().recognitionFailureMessage(outcome.error, recognitionFailedMessage());
        if (model_.insertion().liveInsertedText.empty()) {
            recordFailedRecognition(description);
        } else {
            // Live text is already in the field and must be completed before the failure is
            // recorded. Meanwhile the flag makes startDictation queue new requests. It is cleared
            // before startQueuedDictation, or the queued start would be put back in the queue.
            writingFinalText_ = true;
            completeLiveInsertion([this, description = std::move(description)](auto) {
                writingFinalText_ = false;
                recordFailedRecognition(description);
                startQueuedDictation();
            });
        }
    }

    // Runs for every outcome, so that command mode and its escape monitor do not carry over into
    // the next dictation.
    commandModeArmed = false;
    voiceCommandGesture = DictationGestureRecognizer {};
    if (commandModeEscapeMonitor) {
        commandModeEscapeMonitor->stop();
    }
    prewarmLocalEngines(ModelPrewarmPolicy::PrewarmTrigger::dictationEnded);
}

void DictationState::recordFailedRecognition(std::string const& description)
{
    model_.mainExecutor().assertCurrent();
    // The destination was this dictation's: the next one goes where the user is.
    pendingDictationDestination.reset();
    model_.recordUsageEvent(std::string("recognition_failed"));
    // Saving may yield no entry. The notification then gets no ID and is told so; with one, its
    // action can recover exactly this dictation.
    auto const entry = model_.library().appendHistory(std::string("recognition_failed"), description);
    if (recoveryNotifier) {
        recoveryNotifier->postDictationFailure(
            description, entry ? std::optional<UUID>(entry->id) : std::nullopt, entry.has_value());
    }
    if (auto* const overlay = model_.overlayController()) {
        overlay->showFailure(description);
    }
    dictationStatus = DictationStatus::failed(description);
    settleQuit(); // a quit that came during the writing of live text
}

void DictationState::tickDictationClock(std::int64_t warnAt, std::int64_t stopAt)
{
    model_.mainExecutor().assertCurrent();
    // Counts timer ticks rather than reading a clock, so the limits are measured in ticks since
    // didStartRecording set it to zero.
    elapsed = *elapsed + 1;
    if (auto* const overlay = model_.overlayController();
        overlay && overlay->panel() && overlay->panel()->isVisible()) {
        overlay->state().elapsed = static_cast<int>(*elapsed);
    }
    checkInputSignal();
    // Equality makes the warning appear once, while the stop uses "at least", so that it still
    // happens if the exact value is missed. With 1140 and 1200 the user has 60 seconds between the
    // two.
    if (*elapsed == warnAt) {
        if (recoveryNotifier) {
            postSignalWarning(*recoveryNotifier, true);
        }
    } else if (*elapsed >= stopAt) {
        model_.authorizationMessage
            = localizedText("dictation.limit.reached", uiLanguageCode(), { durationWording(stopAt) });
        stopDictation();
    }
}

void DictationState::checkInputSignal()
{
    model_.mainExecutor().assertCurrent();
    // A changed microphone comes before the signal check in this tick and is reported even if a
    // weak signal has already been warned about.
    if (model_.capture().dictationAudioSession.takeDeviceChanged()) {
        inputSignalWarning = localizedText("dictation.warning.microphoneChanged", uiLanguageCode());
        if (recoveryNotifier) {
            postSignalWarning(*recoveryNotifier, false);
        }
    } else {
        if (warnedWeakSignalThisDictation) {
            return;
        }
        auto const peak = model_.capture().signalWatch.peak();
        auto const speechSeconds = model_.capture().signalWatch.speechSeconds();
        // A peak of 0.02 after 3 seconds of speech warns; after 2 seconds it does not yet, and a
        // peak of 0.05 is strong enough. A peak of exactly 0 does not raise this warning either.
        if (speechSeconds < weakSignalSpeechSeconds || !(peak > 0 && peak < weakSignalPeak)) {
            return;
        }
        // Limits the warning to one per dictation; resetDictationSession clears the mark for the
        // next.
        warnedWeakSignalThisDictation = true;
        startupLog(fmt::format("asr:signal-faible peak={:.4f} speech={:.1f}", peak, speechSeconds));
        if (recoveryNotifier) {
            postSignalWarning(*recoveryNotifier, false);
        }
        inputSignalWarning = localizedText("dictation.warning.veryWeakSignal", uiLanguageCode());
    }
    // The early returns above mean that this point is reached only in a tick that has just set a
    // warning, so the overlay is not told again every second.
    if (auto* const overlay = model_.overlayController(); overlay && *inputSignalWarning) {
        overlay->showWeakSignal(**inputSignalWarning);
    }
}

} // namespace lumora
