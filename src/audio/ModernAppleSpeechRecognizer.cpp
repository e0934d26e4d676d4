/*
 * Runs one speech recognition session at a time over a replaceable backend. Each start draws a new
 * session ID; the backend's text and end reports are posted to the main executor and dropped there
 * if their ID is no longer active. Audio takes a separate path, through a backend pointer guarded
 * by a mutex. Stopping has two stages: a delay in which late audio still gets through, then
 * finishing the backend under a timeout. The backend's end report or the timeout, whichever comes
 * first, completes the session.
 */
#include "audio/ModernAppleSpeechRecognizer.hpp"

#include "audio/DictationTranscriberBackend.hpp"
#include "audio/SpeechRecognitionError.hpp"
#include "platform/speech/ModernSpeechFramework.hpp"

#include <algorithm>

namespace lumora {

// self_ is a shared handle to this object's address. Timers and backend callbacks hold it weakly,
// so they can tell whether the recognizer still exists.
ModernAppleSpeechRecognizer::ModernAppleSpeechRecognizer(
    MainExecutor& mainExecutor, std::function<void()> releaseSharedCapture, BackendFactory makeBackend)
    : mainExecutor_(mainExecutor)
    , releaseSharedCapture_(std::move(releaseSharedCapture))
    , makeBackend_(std::move(makeBackend))
    , self_(std::make_shared<ModernAppleSpeechRecognizer*>(this))
{
}

ModernAppleSpeechRecognizer::~ModernAppleSpeechRecognizer()
{
    // Goes first so that callbacks still queued, or caused by the cancel below, find no recognizer
    // and do nothing.
    self_.reset();
    cancelTimer(audioDrainTask_);
    cancelTimer(finalizationTimeout_);
    setActiveBackend(nullptr);
    if (backend_) {
        backend_->cancel();
    }
}

std::shared_ptr<ModernSpeechBackend> ModernAppleSpeechRecognizer::makeDefaultBackend(
    speech::ModernSpeechFramework* framework, std::string const& localeIdentifier)
{
    if (framework == nullptr) {
        return nullptr;
    }
    return std::make_shared<DictationTranscriberBackend>(*framework, localeIdentifier);
}

// Maps the requested locale to a supported one and looks for that in the installed list. Only when
// it is not listed does the asset status of a transcriber module decide.
Task<bool> ModernAppleSpeechRecognizer::assetsInstalled(
    speech::ModernSpeechFramework* framework, std::string localeIdentifier)
{
    if (framework == nullptr) {
        co_return false;
    }
    auto const supported = framework->supportedLocale(localeIdentifier);
    if (!supported) {
        co_return false;
    }
    auto const installed = framework->installedLocales();
    if (std::find(installed.begin(), installed.end(), *supported) != installed.end()) {
        co_return true;
    }
    speech::DictationTranscriber const module(
        *supported, speech::DictationTranscriberPreset::progressiveShortDictation());
    co_return framework->assetStatus(module) == speech::AssetStatus::installed;
}

std::exception_ptr ModernAppleSpeechRecognizer::audioUnavailableError() const
{
    return std::make_exception_ptr(SpeechRecognitionError(SpeechRecognitionError::Kind::unavailable));
}

void ModernAppleSpeechRecognizer::append(DictationAudioFrame const& frame)
{
    // The pointer is copied under the lock and used outside it, so the backend stays alive during
    // the call and the mutex is not held meanwhile. An append already past this point can
    // therefore still reach a backend that has just been deactivated.
    std::shared_ptr<ModernSpeechBackend> backend;
    {
        std::lock_guard lock(activeBackendMutex_);
        backend = activeBackend_;
    }
    if (backend && frame.buffer) {
        backend->append(frame.buffer);
    }
}

void ModernAppleSpeechRecognizer::appendPCM16(PCMBytes const& bytes)
{
    std::shared_ptr<ModernSpeechBackend> backend;
    {
        std::lock_guard lock(activeBackendMutex_);
        backend = activeBackend_;
    }
    // Fewer than two bytes cannot hold one 16-bit sample.
    if (backend && bytes.size() >= 2) {
        backend->append(audio::AudioPCMBuffer::fromInt16Bytes(bytes, 16000));
    }
}

void ModernAppleSpeechRecognizer::start(std::string const& localeIdentifier,
    std::vector<std::string> const& contextualStrings, TextHandler onText, EndHandler onEnd)
{
    // Clearing the callback and the session before the teardown means a session replaced by this
    // start gets no end report. The capture is kept, since it is already open for the new session.
    endCallback_ = nullptr;
    lifecycle_ = {};
    tearDown(false);

    // The dictation session opened the microphone for this start: a start that fails releases it.
    std::shared_ptr<ModernSpeechBackend> backend;
    try {
        backend = makeBackend_ ? makeBackend_(localeIdentifier) : nullptr;
    } catch (...) {
        if (releaseSharedCapture_) {
            releaseSharedCapture_();
        }
        throw;
    }
    if (!backend) {
        if (releaseSharedCapture_) {
            releaseSharedCapture_();
        }
        throw SpeechRecognitionError(SpeechRecognitionError::Kind::unavailable, localeIdentifier);
    }
    auto const sessionID = UUID::random();
    // The session is registered before the backend starts, so a report made during its start finds
    // the ID active.
    lifecycle_ = { sessionID, false };
    endCallback_ = std::move(onEnd);
    backend_ = backend;
    holdsCapture_ = true;
    setActiveBackend(backend);

    // Strings beyond the maximum are dropped from the end of the list.
    auto const kept = std::min(contextualStrings.size(), maximumContextualStrings);
    std::vector<std::string> const strings(
        contextualStrings.begin(), contextualStrings.begin() + static_cast<std::ptrdiff_t>(kept));
    std::weak_ptr<ModernAppleSpeechRecognizer*> weak = self_;
    auto textHandler = [weak, sessionID, onText = std::move(onText)](std::string const& text) {
        if (auto self = weak.lock()) {
            (*self)->deliverText(text, sessionID, onText);
        }
    };
    auto endHandler = [weak, sessionID](RecognitionOutcome outcome) {
        if (auto self = weak.lock()) {
            (*self)->deliverEnd(std::move(outcome), sessionID);
        }
    };
    try {
        backend->start(strings, std::move(textHandler), std::move(endHandler));
    } catch (...) {
        // The caller learns of this failure from the exception alone; with the callback gone, no
        // end report follows it.
        endCallback_ = nullptr;
        lifecycle_ = {};
        tearDown(true);
        throw;
    }
}

// On the backend's thread: everything goes to the main actor, where the session check happens. Posting keeps the
// order in which the backend reported.
void ModernAppleSpeechRecognizer::deliverText(std::string const& text, UUID const& sessionID, TextHandler const& onText)
{
    std::weak_ptr<ModernAppleSpeechRecognizer*> weak = self_;
    // The session is checked when the posted task runs, not here, so text still queued when the
    // session is cancelled or replaced is not delivered.
    mainExecutor_.post([weak, sessionID, onText, text] {
        auto self = weak.lock();
        if (self && (*self)->lifecycle_.isActive(sessionID) && onText) {
            onText(text);
        }
    });
}

void ModernAppleSpeechRecognizer::deliverEnd(RecognitionOutcome outcome, UUID const& sessionID)
{
    std::weak_ptr<ModernAppleSpeechRecognizer*> weak = self_;
    mainExecutor_.post([weak, sessionID, outcome = std::move(outcome)] {
        if (auto self = weak.lock()) {
            (*self)->complete(sessionID, outcome);
        }
    });
}

void ModernAppleSpeechRecognizer::stop()
{
    // A repeated stop is ignored and does not restart the drain delay.
    if (!lifecycle_.activeID || lifecycle_.isStopping) {
        return;
    }
    lifecycle_.markStopping();
    cancelTimer(audioDrainTask_);
    std::weak_ptr<ModernAppleSpeechRecognizer*> weak = self_;
    UUID const sessionID = *lifecycle_.activeID;
    // The active backend stays set during this delay, so audio still arriving is passed on until
    // finishAudio runs.
    audioDrainTask_ = mainExecutor_.postAfter(audioDrainDelay, [weak, sessionID] {
        if (auto self = weak.lock()) {
            (*self)->finishAudio(sessionID);
        }
    });
}

void ModernAppleSpeechRecognizer::finishAudio(UUID const& sessionID)
{
    if (!lifecycle_.isActive(sessionID) || !lifecycle_.isStopping) {
        return;
    }
    // This timer has already fired, so its ID is dropped and a later teardown does not try to
    // cancel it.
    audioDrainTask_.reset();
    // New audio is cut off before the backend is told to finish, so appends that begin later no
    // longer find it.
    setActiveBackend(nullptr);
    releaseCapture();
    if (backend_) {
        backend_->finish();
    }
    cancelTimer(finalizationTimeout_);
    std::weak_ptr<ModernAppleSpeechRecognizer*> weak = self_;
    finalizationTimeout_ = mainExecutor_.postAfter(finalizationTimeoutDelay, [weak, sessionID] {
        if (auto self = weak.lock()) {
            (*self)->finalizationTimeout_.reset();
            (*self)->finalizationTimedOut(sessionID);
        }
    });
}

// The last text delivered stands as the transcript, unless the backend never got the audio to its analyzer (still
// preparing its assets): that is a failure, never an empty success.
void ModernAppleSpeechRecognizer::finalizationTimedOut(UUID const& sessionID)
{
    if (backend_ && !backend_->hasDeliveredAudio()) {
        complete(sessionID,
            RecognitionOutcome::failure(std::make_exception_ptr(SpeechRecognitionError(
                SpeechRecognitionError::Kind::unavailable, "speech assets not ready when the audio ended"))));
        return;
    }
    complete(sessionID, RecognitionOutcome::success());
}

void ModernAppleSpeechRecognizer::complete(UUID const& sessionID, RecognitionOutcome outcome)
{
    // The end report and the timeout may both arrive; the second finds the session over and is
    // ignored.
    if (!lifecycle_.isActive(sessionID)) {
        return;
    }
    // The handler is taken out and called last, after all state is cleared. It may therefore start
    // a new session at once without this teardown destroying it.
    auto handler = std::exchange(endCallback_, nullptr);
    lifecycle_.finish(sessionID);
    tearDown(true);
    if (handler) {
        handler(std::move(outcome));
    }
}

// Ends the session silently: the end handler is dropped, not called, and reports still queued no
// longer match a session.
void ModernAppleSpeechRecognizer::cancel()
{
    endCallback_ = nullptr;
    lifecycle_ = {};
    tearDown(true);
}

void ModernAppleSpeechRecognizer::tearDown(bool releasingCapture)
{
    cancelTimer(audioDrainTask_);
    cancelTimer(finalizationTimeout_);
    setActiveBackend(nullptr);
    if (releasingCapture) {
        releaseCapture();
    }
    // backend_ is emptied before the call, so a teardown nested inside it would not cancel the
    // same backend twice.
    if (auto backend = std::exchange(backend_, nullptr)) {
        backend->cancel();
    }
}

void ModernAppleSpeechRecognizer::releaseCapture()
{
    // The flag falls before the callback runs, so a session's capture is released once: after
    // finishAudio has released it, the teardown in complete finds nothing left to release.
    if (std::exchange(holdsCapture_, false) && releaseSharedCapture_) {
        releaseSharedCapture_();
    }
}

void ModernAppleSpeechRecognizer::cancelTimer(std::optional<TimerId>& timer)
{
    if (timer) {
        mainExecutor_.cancel(*timer);
        timer.reset();
    }
}

void ModernAppleSpeechRecognizer::setActiveBackend(std::shared_ptr<ModernSpeechBackend> backend)
{
    std::lock_guard lock(activeBackendMutex_);
    activeBackend_ = std::move(backend);
}

} // namespace lumora
