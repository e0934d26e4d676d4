// Abandoning a dictation that is recording or finalising. Main actor only.
#include "app/LumoraModel.hpp"

#include "app/LocalizedCatalogStore.hpp"
#include "audio/DictationAudioStore.hpp"
#include "dictation/DictationProviderRelay.hpp"
#include "dictation/DictationSound.hpp"
#include "dictation/DictationState.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "overlay/DictationOverlayController.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/RepeatingTimer.hpp"
#include "system/CommandModeEscapeMonitor.hpp"

namespace lumora {

void DictationState::cancelDictation()
{
    model_.mainExecutor().assertCurrent();
    withdrawDelayedStart();
    if (!*isRecording && *dictationStatus != DictationStatus::phase(DictationStatus::Phase::finalizing)) {
        return;
    }
    bool const wasWriting = writingFinalText_;
    if (writingFinalText_) {
        // The text is not written after all; what live insertion put there is taken back below.
        model_.insertion().withdrawInsertion();
        model_.insertion().isTranslating = false;
        writingFinalText_ = false;
        queuedStart_.reset();
    }
    playDictationSound(DictationSoundCue::cancel, *model_.dictationSoundsEnabled);
    // Whatever the old session still delivers is dropped from here on.
    ++dictationGeneration;
    finalizationWatchdog.reset();
    isRecording = false;
    voiceCommandGesture = DictationGestureRecognizer {};
    if (commandModeEscapeMonitor) {
        commandModeEscapeMonitor->stop();
    }
    pendingDictationDestination.reset();
    if (activeRecognizer) {
        activeRecognizer->cancel();
        activeRecognizer = nullptr;
    }
    // A cloud dictation's take-over must not bring a local session up for a dictation that no longer exists.
    takeoverWatchdog.reset();
    takeoverBuffer.reset();
    dictationRelay->reset();
    ticker.reset();
    if (auto* const overlay = model_.overlayController()) {
        overlay->hide();
    }
    if (model_.library().dictationAudioStore) {
        model_.library().dictationAudioStore->finishRecording(std::nullopt);
    }
    if (!retractLiveInsertion()) {
        // While the text was on its way the field is most often only out of reach (its application not yet back
        // in front): the text written as the person spoke is still there, nothing else changed.
        model_.authorizationMessage = localizedText(
            wasWriting ? "dictation.cancel.whileWriting" : "dictation.cancel.fieldChanged", uiLanguageCode());
    }
    model_.insertion().clearInsertionTarget();
    dictationStatus = DictationStatus::phase(DictationStatus::Phase::cancelled);
}

} // namespace lumora
