/*
 * Runs one dictation at a time through the speech framework. Starting creates a request and a
 * recognition task, and captured frames then flow into the request. A stop lets one more frame in,
 * or waits for a timer, before the request's audio is ended; a final result, an error or a timeout
 * then completes the session. Every session has a random identifier, and posted work is checked
 * against it on the main actor, so late callbacks of an older session have no effect.
 */
#include "audio/SpeechRecognizer.hpp"

#include "audio/SpeechRecognitionError.hpp"

#include <utility>

namespace lumora {

SpeechRecognizer::SpeechRecognizer(
    speech::SpeechFramework& framework, MainExecutor& mainExecutor, std::function<void()> releaseSharedCapture)
    : framework_(framework)
    , mainExecutor_(mainExecutor)
    , releaseSharedCapture_(std::move(releaseSharedCapture))
    , self_(std::make_shared<SpeechRecognizer*>(this))
{
}

SpeechRecognizer::~SpeechRecognizer()
{
    // Dropped first, so that posted work and anything the cancelled task still reports find the
    // weak pointer expired.
    self_.reset();
    cancelTimer(audioDrainTask_);
    cancelTimer(finalizationTimeout_);
    if (task_) {
        task_->cancel();
    }
}

std::exception_ptr SpeechRecognizer::audioUnavailableError() const
{
    return std::make_exception_ptr(SpeechRecognitionError(SpeechRecognitionError::Kind::unavailable));
}

void SpeechRecognizer::append(DictationAudioFrame const& frame)
{
    std::shared_ptr<speech::AudioBufferRecognitionRequest> request;
    std::optional<UUID> drained;
    {
        // The request and the drain marker are read under one lock, and the exchange clears the
        // marker, so a single frame triggers the end of the audio. The lock is dropped before the
        // request is called.
        std::lock_guard lock(activeRequestMutex_);
        request = activeRequest_;
        drained = std::exchange(drainingSession_, std::nullopt);
    }
    if (request && frame.buffer) {
        request->append(frame.buffer);
    }
    // The frame is already in the request, so the audio ends behind it. endAudio() touches state
    // of the main actor and is therefore posted rather than called here.
    if (drained) {
        std::weak_ptr<SpeechRecognizer*> weak = self_;
        mainExecutor_.post([weak, sessionID = *drained] {
            if (auto self = weak.lock()) {
                (*self)->endAudio(sessionID);
            }
        });
    }
}

void SpeechRecognizer::appendPCM16(PCMBytes const& bytes)
{
    std::shared_ptr<speech::AudioBufferRecognitionRequest> request;
    {
        std::lock_guard lock(activeRequestMutex_);
        request = activeRequest_;
    }
    // Fewer than two bytes hold no 16-bit sample.
    if (request && bytes.size() >= 2) {
        request->append(audio::AudioPCMBuffer::fromInt16Bytes(bytes, 16000));
    }
}

void SpeechRecognizer::start(std::string const& localeIdentifier, std::vector<std::string> const& contextualStrings,
    TextHandler onText, EndHandler onEnd)
{
    // A session still running is dropped without a call to its end handler. The capture is kept,
    // because the new session goes on using it.
    endCallback_ = nullptr;
    lifecycle_ = {};
    tearDown(false);

    auto const sessionID = UUID::random();
    lifecycle_ = { sessionID, false };
    endCallback_ = std::move(onEnd);
    // Set before anything below can throw; otherwise the tear-down after a failed start would find
    // no hold and leave the capture running.
    holdsCapture_ = true;

    try {
        recognizer_ = framework_.makeRecognizer(localeIdentifier);
        if (!recognizer_ || !recognizer_->isAvailable()) {
            throw SpeechRecognitionError(SpeechRecognitionError::Kind::unavailable, localeIdentifier);
        }
        auto request = std::make_shared<speech::AudioBufferRecognitionRequest>();
        if (!recognizer_->supportsOnDeviceRecognition()) {
            throw SpeechRecognitionError(SpeechRecognitionError::Kind::unavailable, localeIdentifier);
        }
        request->requiresOnDeviceRecognition = true;
        request->shouldReportPartialResults = true;
        request->addsPunctuation = true;
        request->taskHint = speech::TaskHint::dictation;
        // Of 130 strings the first 100 are kept; a shorter list is taken whole.
        auto const kept = std::min(contextualStrings.size(), maximumContextualStrings);
        request->contextualStrings.assign(
            contextualStrings.begin(), contextualStrings.begin() + static_cast<std::ptrdiff_t>(kept));

        request_ = request;
        {
            // Published before the task is created, so frames captured in the meantime already
            // reach the request.
            std::lock_guard lock(activeRequestMutex_);
            activeRequest_ = request;
        }
        std::weak_ptr<SpeechRecognizer*> weak = self_;
        task_ = recognizer_->recognitionTask(request,
            [weak, sessionID, onText = std::move(onText)](
                std::optional<speech::RecognitionResult> const& result, std::exception_ptr error) {
                if (auto self = weak.lock()) {
                    (*self)->handleResult(result, std::move(error), sessionID, onText);
                }
            });
    } catch (...) {
        // The dictation session opened the microphone for this start: release it rather than leave it open.
        endCallback_ = nullptr;
        lifecycle_ = {};
        tearDown(true);
        // The caller learns of the failure from this exception alone, as the end handler has been
        // dropped.
        throw;
    }
}

// On the framework's thread: everything goes to the main actor, where the session check happens.
void SpeechRecognizer::handleResult(std::optional<speech::RecognitionResult> const& result, std::exception_ptr error,
    UUID const& sessionID, TextHandler const& onText)
{
    std::weak_ptr<SpeechRecognizer*> weak = self_;
    // The text is posted ahead of the end, because complete() makes the session inactive and a
    // text arriving after that would be discarded. This relies on the executor running posted work
    // in order.
    if (result) {
        mainExecutor_.post([weak, sessionID, onText, text = result->formattedString] {
            auto self = weak.lock();
            if (self && (*self)->lifecycle_.isActive(sessionID) && onText) {
                onText(text);
            }
        });
    }
    // An error that comes together with a final result ends the session as a failure.
    if (error || (result && result->isFinal)) {
        mainExecutor_.post([weak, sessionID, error] {
            if (auto self = weak.lock()) {
                (*self)->complete(sessionID, error);
            }
        });
    }
}

void SpeechRecognizer::stop()
{
    // A repeated stop is ignored and does not restart the drain delay.
    if (!lifecycle_.activeID || lifecycle_.isStopping) {
        return;
    }
    lifecycle_.markStopping();
    cancelTimer(audioDrainTask_);
    std::weak_ptr<SpeechRecognizer*> weak = self_;
    UUID const sessionID = *lifecycle_.activeID;
    {
        std::lock_guard lock(activeRequestMutex_);
        drainingSession_ = sessionID;
    }
    // The fallback for a capture that delivers no further frame. If a frame comes first,
    // endAudio() cancels this timer.
    audioDrainTask_ = mainExecutor_.postAfter(audioDrainDelay, [weak, sessionID] {
        if (auto self = weak.lock()) {
            (*self)->endAudio(sessionID);
        }
    });
}

void SpeechRecognizer::endAudio(UUID const& sessionID)
{
    // The drained frame and the timer may both lead here; audioEndedSession_ lets only the first
    // one through.
    if (!lifecycle_.isActive(sessionID) || !lifecycle_.isStopping || audioEndedSession_ == sessionID) {
        return;
    }
    audioEndedSession_ = sessionID;
    cancelTimer(audioDrainTask_);
    {
        std::lock_guard lock(activeRequestMutex_);
        // Later frames must find no request, as its audio is about to end.
        activeRequest_.reset();
        drainingSession_.reset();
    }
    // The microphone is given back now and not held while the final text is awaited.
    releaseCapture();
    if (request_) {
        request_->endAudio();
    }
    cancelTimer(finalizationTimeout_);
    std::weak_ptr<SpeechRecognizer*> weak = self_;
    // No final text within the bound is a failure: the text delivered so far stays, but it is not the transcript.
    finalizationTimeout_ = mainExecutor_.postAfter(finalizationBound(), [weak, sessionID] {
        // The fired timer is forgotten first, so tearDown() does not cancel a spent identifier.
        if (auto self = weak.lock()) {
            (*self)->finalizationTimeout_.reset();
            (*self)->complete(sessionID,
                std::make_exception_ptr(SpeechRecognitionError(SpeechRecognitionError::Kind::finalizationTimedOut)));
        }
    });
}

// A dictation with 30 seconds of audio waits up to 35 seconds, and one without a request waits 5.
std::chrono::nanoseconds SpeechRecognizer::finalizationBound() const
{
    double const audioSeconds = request_ ? request_->appendedAudioSeconds() : 0.0;
    return std::chrono::nanoseconds(finalizationTimeoutDelay)
        + std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::duration<double>(audioSeconds * finalizationSecondsPerAudioSecond));
}

void SpeechRecognizer::complete(UUID const& sessionID, std::exception_ptr error)
{
    // The first of final result, error and timeout wins; the others find the session inactive.
    if (!lifecycle_.isActive(sessionID)) {
        return;
    }
    // The handler is taken out before the tear-down and called last, so one that starts the next
    // session finds this one fully closed and its own state is not torn down.
    auto handler = std::exchange(endCallback_, nullptr);
    lifecycle_.finish(sessionID);
    tearDown(true);
    if (handler) {
        handler(error ? RecognitionOutcome::failure(error) : RecognitionOutcome::success());
    }
}

// Resetting the lifecycle makes texts and ends already posted for this session void.
void SpeechRecognizer::cancel()
{
    endCallback_ = nullptr;
    lifecycle_ = {};
    tearDown(true);
}

// Callers reset or finish the lifecycle beforehand, so whatever the cancelled task still reports
// is ignored. It also works with no session, when there are no timers or task to cancel.
void SpeechRecognizer::tearDown(bool releasingCapture)
{
    cancelTimer(audioDrainTask_);
    cancelTimer(finalizationTimeout_);
    audioEndedSession_.reset();
    {
        std::lock_guard lock(activeRequestMutex_);
        activeRequest_.reset();
        drainingSession_.reset();
    }
    if (releasingCapture) {
        releaseCapture();
    }
    if (task_) {
        task_->cancel();
    }
    request_.reset();
    task_.reset();
}

void SpeechRecognizer::releaseCapture()
{
    // The hold is cleared before the callback runs, so endAudio() followed by complete() releases
    // the capture once.
    if (std::exchange(holdsCapture_, false) && releaseSharedCapture_) {
        releaseSharedCapture_();
    }
}

void SpeechRecognizer::cancelTimer(std::optional<TimerId>& timer)
{
    if (timer) {
        mainExecutor_.cancel(*timer);
        timer.reset();
    }
}

bool SpeechRecognizer::supportsOnDeviceRecognition(std::string const& localeIdentifier)
{
    if (auto it = onDeviceAvailabilityByLocale_.find(localeIdentifier); it != onDeviceAvailabilityByLocale_.end()) {
        return it->second;
    }
    // A locale without a recogniser counts as false, and that answer is cached too.
    auto recognizer = framework_.makeRecognizer(localeIdentifier);
    bool const answer = recognizer && recognizer->supportsOnDeviceRecognition();
    onDeviceAvailabilityByLocale_[localeIdentifier] = answer;
    return answer;
}

} // namespace lumora
