/*
 * Opens, feeds and ends a cloud recognition session. start() resets the state of the previous
 * session and spawns establishSession(), which obtains a grant, with retries, and passes it to
 * connect(); append() meanwhile meters, normalises and encodes the captured audio into the queue.
 * Text for the user leaves through deliverText(), while commit outcomes, the completion grace,
 * failures and cancellation all end in finishSession(). The session ID ties these steps together:
 * a late call carrying the ID of an ended session is ignored there.
 */
#include "recognizers/cloud/CloudSpeechRecognizer.hpp"

#include <algorithm>

#include "platform/crypto/Base64.hpp"
#include "platform/log/Logger.hpp"
#include "platform/net/WebSocket.hpp"
#include "recognizers/cloud/CloudSpeechRecognitionError.hpp"
#include "recognizers/cloud/detail/CloudSessionSteps.hpp"
#include "recognizers/local/RecognitionAudioGates.hpp"
#include "recognizers/local/TranscriptCleaning.hpp"
#include "runtime/Errors.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/SleepFor.hpp"
#include "text/SpeechHints.hpp"

namespace lumora {
namespace {

using CloudErrorKind = CloudSpeechRecognitionError::Kind;
using CommitOutcome = CloudTranscriptionCommitBarrier::Outcome;

constexpr std::uint16_t normalClosure = 1000;
constexpr int grantAttempts = 3;
constexpr std::chrono::milliseconds firstGrantRetryPause { 250 };

// Needs a non-null error. Of the recogniser's own kinds only the two for an unavailable service
// are worth another attempt; the others would end the request at once.
bool isRetriedGrantFailure(std::exception_ptr const& error)
{
    try {
        std::rethrow_exception(error);
    } catch (CloudSpeechRecognitionError const& cloud) {
        return cloud.kind() == CloudErrorKind::unavailable || cloud.kind() == CloudErrorKind::serviceUnavailable;
    } catch (CancelledError const&) {
        // Has to stand before the catch-all, which would otherwise have a cancelled request tried
        // again.
        return false;
    } catch (...) {
        return true; // a transport or decoding failure
    }
}

} // namespace

CloudSpeechRecognizer::CloudSpeechRecognizer()
    : CloudSpeechRecognizer(Services {})
{
}

CloudSpeechRecognizer::CloudSpeechRecognizer(Services services)
    : services_(std::move(services))
{
}

// Tasks hold alive_ only weakly, so dropping it here makes their expired() checks true before any
// member is destroyed.
CloudSpeechRecognizer::~CloudSpeechRecognizer()
{
    // The tasks find themselves orphaned at their next step; their handles cancel them below.
    alive_.reset();
}

bool CloudSpeechRecognizer::hasTranscriptionService() const
{
    // main() dereferences the executor without a check, so a start must not get past this point
    // without one.
    if (!services_.mainExecutor || !services_.requestGrant) {
        return false;
    }
    return !services_.serviceConfigured || services_.serviceConfigured();
}

std::exception_ptr CloudSpeechRecognizer::audioUnavailableError() const
{
    return std::make_exception_ptr(CloudSpeechRecognitionError(CloudErrorKind::conversionFailed));
}

void CloudSpeechRecognizer::append(DictationAudioFrame const& frame)
{
    if (!frame.pcm24k) {
        return;
    }
    auto const& captured = *frame.pcm24k;
    // Metered before the gain is applied, so that the audibility limits used by the stop judge the
    // level as captured, not the raised one.
    audioSignalMeter_.record(captured);
    auto const raised = normalizedRecognitionAudio(captured);
    auto chunk = audioQueue_.takeSpareBuffer();
    crypto::Base64::encode(std::string_view(reinterpret_cast<char const*>(raised.data()), raised.size()), chunk);
    // A refusal marks the queue overflowed, which the audio pump reports.
    audioQueue_.enqueue(std::move(chunk));
}

void CloudSpeechRecognizer::start(std::string const& localeIdentifier,
    std::vector<std::string> const& contextualStrings, TextHandler onText, EndHandler onEnd)
{
    assertOnMain();
    // Without a configured backend no grant can be asked for: refused now rather than after opening the microphone.
    if (lifecycle_.activeID || !hasTranscriptionService()) {
        throw CloudSpeechRecognitionError(CloudErrorKind::unavailable);
    }
    // A new number for every start, so that tasks of an earlier session cannot mistake this one
    // for theirs.
    auto const id = nextID_++;
    lifecycle_.begin(id);
    sentAudio_ = false;
    deliveredPrefix_.clear();
    lastDeltaAt_.reset();
    sessionLocaleIdentifier_ = localeIdentifier;
    sessionVocabulary_ = contextualStrings;
    rolloverScheduledFor_.reset();
    isRollingOver_ = false;
    accumulator_ = {};
    resetCommitBarrier();
    cancelTask(completionGraceTask_);
    audioQueue_.reset();
    audioSignalMeter_.reset();
    for (auto* task : { &audioPumpTask_, &audioDrainTask_, &readinessTask_ }) {
        cancelTask(*task);
    }
    // Waiters of an earlier session are resumed rather than dropped, since a coroutine whose
    // resumption is thrown away would stay suspended.
    resumeReadinessWaiters();
    readiness_.close();
    credentials_.reset();
    reconnectAttempts_ = 0;
    serviceMessages_ = 0;
    serviceMessagesAtCommit_ = 0;
    commitSending_ = false;
    silentCommitEventID_.reset();
    cancelTask(commitResendTask_);
    onText_ = std::move(onText);
    onEnd_ = std::move(onEnd);
    // The task takes its strings by value, because the caller's references may be gone by the time
    // it runs.
    keep(spawn(main(), establishSession(alive_, id, localeIdentifier, contextualStrings)));
}

Task<void> CloudSpeechRecognizer::establishSession(
    Alive alive, SessionID sessionID, std::string localeIdentifier, std::vector<std::string> contextualStrings)
{
    if (alive.expired()) {
        co_return;
    }
    std::optional<CloudTranscriptionSession> grant;
    std::exception_ptr failure;
    try {
        // Named before the co_await: g++ 12 destroys a temporary of a co_await expression twice.
        auto profile = audioProfile;
        // Made once, outside the retries, so that every attempt carries the same key.
        auto const requestID = UUID::random();
        grant = co_await requestGrantWithRetries(
            alive, std::move(localeIdentifier), std::move(contextualStrings), std::move(profile), requestID);
    } catch (...) {
        failure = std::current_exception();
    }
    // Comes before any use of a member, as the recogniser may have been destroyed while the grant
    // was awaited.
    if (alive.expired()) {
        co_return;
    }
    if (grant) {
        connect(*grant, sessionID);
        co_return;
    }
    cloud::detail::cloudSpeechLogger().error(
        "Cloud session failed: " + describeException(failure, "the grant could not be obtained"));
    // If the session was cancelled in the meantime, its ID is no longer active and this call does
    // nothing.
    finishSession(sessionID, RecognitionOutcome::failure(failure), true, true);
}

Task<CloudTranscriptionSession> CloudSpeechRecognizer::requestGrantWithRetries(Alive alive,
    std::string localeIdentifier, std::vector<std::string> contextualStrings, std::string profile, UUID requestID)
{
    if (!services_.requestGrant) {
        throw CloudSpeechRecognitionError(CloudErrorKind::unavailable);
    }
    // The executor and the request are fetched before the first suspension: the loop then works on
    // locals alone and can outlive the recogniser.
    auto& executor = main();
    auto const request = services_.requestGrant;
    std::exception_ptr last;
    for (int attempt = 0; attempt < grantAttempts; ++attempt) {
        try {
            // Fresh copies for each attempt, because they are moved into the request and a retry
            // needs the originals again.
            auto locale = localeIdentifier;
            auto vocabulary = contextualStrings;
            auto listening = profile;
            co_return co_await request(std::move(locale), std::move(vocabulary), std::move(listening), requestID);
        } catch (...) {
            // Kept for use after the handler, since C++ does not allow a co_await inside a catch
            // block.
            last = std::current_exception();
        }
        // Three attempts leave two pauses, 250 * 1 = 250 ms and 250 * 2 = 500 ms; the third
        // failure goes straight to the rethrow.
        if (!isRetriedGrantFailure(last) || attempt + 1 == grantAttempts) {
            break;
        }
        // A cancelled pause gives up with the cancellation.
        co_await sleepFor(executor, firstGrantRetryPause * (1 << attempt));
        if (alive.expired()) {
            throw CancelledError {};
        }
    }
    std::rethrow_exception(last);
}

void CloudSpeechRecognizer::cancel()
{
    assertOnMain();
    if (auto const id = lifecycle_.activeID) {
        finishSession(*id, RecognitionOutcome::success(), false, true);
    }
}

void CloudSpeechRecognizer::finishSession(
    SessionID sessionID, RecognitionOutcome result, bool deliverOutcome, bool releaseCapture)
{
    assertOnMain();
    if (!lifecycle_.isActive(sessionID)) {
        return;
    }
    // Ended before the clean-up, so that whatever the steps below resume or call finds the session
    // inactive, and a nested finishSession() returns at the check above.
    lifecycle_.end(sessionID);
    cancelTask(sessionLimitTask_);
    rolloverScheduledFor_.reset();
    isRollingOver_ = false;
    for (auto* task :
        { &audioPumpTask_, &audioDrainTask_, &readinessTask_, &completionGraceTask_, &commitResendTask_ }) {
        cancelTask(*task);
    }
    resetCommitBarrier();
    resumeReadinessWaiters();
    audioQueue_.reset();
    if (releaseCapture && services_.releaseSharedCapture) {
        services_.releaseSharedCapture();
    }
    closeSocket(normalClosure);
    credentials_.reset();
    reconnectAttempts_ = 0;
    // Moved out before the call, because the handler may start a new session that stores its own
    // handlers.
    auto const onEnd = std::move(onEnd_);
    onEnd_ = nullptr;
    onText_ = nullptr;
    deliveredPrefix_.clear();
    lastDeltaAt_.reset();
    // Stays the last step: clean-up placed after it could wipe the state of a session started by
    // the handler.
    if (deliverOutcome && onEnd) {
        onEnd(std::move(result));
    }
}

void CloudSpeechRecognizer::endWithFailure(SessionID sessionID, std::exception_ptr error)
{
    if (!isCurrent(sessionID)) {
        return;
    }
    // The same pointer coming back means the error needed no translation, so there is no further
    // wording to log.
    auto shown = CloudSpeechRecognitionError::fromFailure(error);
    if (shown != error) {
        // The socket's own words stay in the log; the person reads the recogniser's.
        try {
            std::rethrow_exception(error);
        } catch (std::exception const& failure) {
            cloud::detail::cloudSpeechLogger().error(std::string("Cloud connection failed: ") + failure.what());
        } catch (...) {
        }
    }
    finishSession(sessionID, RecognitionOutcome::failure(std::move(shown)), true, true);
}

// The flag goes back to true, so a commit ends the session unless it is marked otherwise after
// this reset, as a rollover's is.
void CloudSpeechRecognizer::resetCommitBarrier()
{
    commitBarrier_.reset();
    commitBarrierStartedAt_.reset();
    commitBarrierEndsSession_ = true;
}

void CloudSpeechRecognizer::resumeReadinessWaiters()
{
    // A resumed waiter may register again; it waits for the next opening.
    auto waiters = std::exchange(readinessWaiters_, {});
    // Runs over the swapped-out list, since a waiter registering again would otherwise change the
    // vector during the loop.
    for (auto& resume : waiters) {
        resume();
    }
}

// --- Completion and delivery ---------------------------------------------------------------------------------------

void CloudSpeechRecognizer::deliverText(std::string const& text)
{
    // Empty text still passes when a prefix was carried over, so that the earlier part of the
    // transcript is delivered by itself.
    if (!onText_ || (text.empty() && deliveredPrefix_.empty())) {
        return;
    }
    // The handler gets the joined transcript each time, not just the new piece: a prefix "Hello
    // there" and the text "my friend" arrive together.
    auto const joined = joinTranscriptPieces(deliveredPrefix_, text);
    auto const cleaned = cleanedTranscript(stripEchoedSpeechHints(joined, sessionVocabulary_));
    // If nothing is left after the clean-up the handler is not called, so text delivered earlier
    // is not replaced by an empty one.
    if (!cleaned || cleaned->empty()) {
        return;
    }
    // A copy: the handler may end the session, which drops it.
    auto const onText = onText_;
    onText(*cleaned);
}

void CloudSpeechRecognizer::applyCommitOutcome(CommitOutcome outcome, SessionID sessionID)
{
    if (outcome == CommitOutcome::pending || !isCurrent(sessionID)) {
        return;
    }
    accumulator_.sealed = true;
    if (!commitBarrierEndsSession_) {
        return; // a rollover's commit: the rollover goes on
    }
    // A failed commit is an error only when there is no text at all; with text or a carried-over
    // prefix the session ends as a success below.
    if (outcome == CommitOutcome::failed && !accumulator_.hasText() && deliveredPrefix_.empty()) {
        endWithFailure(
            sessionID, std::make_exception_ptr(CloudSpeechRecognitionError(CloudErrorKind::transcriptionFailed)));
        return;
    }
    finishSession(sessionID, RecognitionOutcome::success(), true, true);
}

void CloudSpeechRecognizer::armCompletionGrace(SessionID sessionID)
{
    // While a commit is outstanding its outcome decides the end, so the grace timer is for a stop
    // that has no barrier to wait for.
    if (commitBarrier_.activeCommitEventID || !lifecycle_.isStopping || !accumulator_.allItemsCompleted()) {
        return;
    }
    accumulator_.sealed = true;
    completionGraceTask_ = spawn(main(), completionGraceTimer(alive_, sessionID));
}

Task<void> CloudSpeechRecognizer::completionGraceTimer(Alive alive, SessionID sessionID)
{
    co_await pause(completionGrace);
    // A cancelled pause returns early without throwing, so the token has to be asked; otherwise
    // cancelling the timer would end the session at once.
    auto const token = co_await currentStopToken();
    if (token.stop_requested() || alive.expired()) {
        co_return;
    }
    // All the conditions are tested again, since a new item or commit may have come up during the
    // 750 ms.
    if (isCurrent(sessionID) && lifecycle_.isStopping && !commitBarrier_.activeCommitEventID
        && accumulator_.allItemsCompleted()) {
        finishSession(sessionID, RecognitionOutcome::success(), true, true);
    }
}

// --- Helpers ------------------------------------------------------------------------------------------------------

CloudSpeechRecognizer::Instant CloudSpeechRecognizer::now() const { return main().clock().uptime(); }

void CloudSpeechRecognizer::keep(TaskHandle task)
{
    // Finished handles are dropped at each addition, so the list does not grow with every task
    // ever started.
    std::erase_if(unstoredTasks_, [](TaskHandle const& kept) { return kept.isDone(); });
    unstoredTasks_.push_back(std::move(task));
}

// Also called on handles that were never filled; the slot is left empty for the next task.
void CloudSpeechRecognizer::cancelTask(TaskHandle& task)
{
    task.cancel();
    task = {};
}

Task<void> CloudSpeechRecognizer::pause(std::chrono::nanoseconds duration)
{
    // Touches nothing of the recogniser after the wait: it may be gone by then.
    co_await cloud::detail::pauseOn(main(), duration);
}

void CloudSpeechRecognizer::assertOnMain() const
{
    if (services_.mainExecutor) {
        services_.mainExecutor->assertCurrent();
    }
}

} // namespace lumora
