/*
 * Carries a dictation from the stop request to its final outcome. stop() runs synchronously on the
 * main executor: it marks the session as stopping, releases the capture, takes a snapshot of the
 * signal meter and hands over to the completeStop() task. That task waits for the socket, for
 * readiness and for a running rollover, flushes the queued audio, commits where needed and waits
 * for the transcript. The recogniser or the session may end during a wait, so both are checked
 * again before the sequence goes on.
 */
#include <fmt/format.h>

#include "platform/log/Logger.hpp"
#include "recognizers/cloud/CloudSpeechRecognitionError.hpp"
#include "recognizers/cloud/CloudSpeechRecognizer.hpp"
#include "recognizers/cloud/detail/CloudSessionSteps.hpp"
#include "runtime/MainExecutor.hpp"

namespace lumora {
namespace {

using CloudErrorKind = CloudSpeechRecognitionError::Kind;
using namespace std::chrono_literals;

constexpr double samplesPerSecond = 24'000;
constexpr std::int64_t noCommitSilenceSamples = 28'800; // 1.2 s
constexpr double noSpeechMinimumSeconds = 2.0;
constexpr std::int32_t audiblePeak = 65;
constexpr double audibleRMS = 16.0;
constexpr auto socketWait = 20s;
constexpr auto socketWaitPoll = 50ms;
constexpr auto rolloverWait = 3s;
constexpr auto rolloverWaitPoll = 10ms;
constexpr auto acknowledgementExpiry = 3s;
constexpr auto idleEnd = 3s;
constexpr auto longWait = 25s;
constexpr auto shortWait = 5s;
constexpr auto watchdogPoll = 100ms;

// 48,000 samples make 2.0 s, which just meets noSpeechMinimumSeconds.
double capturedSecondsOf(CloudAudioSignalSnapshot const& snapshot)
{
    return snapshot.sampleCount > 0 ? static_cast<double>(snapshot.sampleCount) / samplesPerSecond : 0.0;
}

// One measure is enough: a short click with a peak of 65 counts even if its RMS stays below 16.
bool isAudible(CloudAudioSignalSnapshot const& snapshot)
{
    return snapshot.peak >= audiblePeak || snapshot.rms >= audibleRMS;
}

} // namespace

void CloudSpeechRecognizer::stop()
{
    assertOnMain();
    auto const id = lifecycle_.activeID;
    // A second stop() returns here, so a session gets a single completeStop() task.
    if (!id || lifecycle_.isStopping) {
        return;
    }
    lifecycle_.markStopping(*id);
    if (services_.releaseSharedCapture) {
        services_.releaseSharedCapture();
    }
    // Passed by value to the task, so that every later decision of the stop rests on the same
    // figures.
    auto const snapshot = audioSignalMeter_.snapshot();
    cloud::detail::cloudSpeechLogger().log(LogLevel::notice, "Captured cloud audio: samples={} rms={:f} peak={}",
        snapshot.sampleCount, snapshot.rms, snapshot.peak);
    // An overflowed queue has refused a chunk, so the transcript would have a gap: the session
    // fails instead of waiting for it.
    if (audioQueue_.isOverflowed()) {
        endWithFailure(*id, std::make_exception_ptr(CloudSpeechRecognitionError(CloudErrorKind::audioBufferOverflow)));
        return;
    }
    keep(spawn(main(), completeStop(alive_, *id, snapshot)));
}

Task<void> CloudSpeechRecognizer::completeStop(Alive alive, SessionID sessionID, CloudAudioSignalSnapshot snapshot)
{
    if (alive.expired()) {
        co_return;
    }
    co_await waitForSocket(alive, sessionID);
    if (alive.expired() || !isCurrent(sessionID)) {
        co_return;
    }
    co_await waitForReadiness(alive, sessionID);
    if (alive.expired() || !isCurrent(sessionID)) {
        co_return;
    }
    // The expiry check inside the loop has to come before the condition runs again, because the
    // condition reads members of a recogniser that may be gone.
    for (auto const deadline = now() + rolloverWait; isRollingOver_ && isCurrent(sessionID) && now() < deadline;) {
        co_await pause(rolloverWaitPoll);
        if (alive.expired()) {
            co_return;
        }
    }
    if (!isCurrent(sessionID)) {
        co_return;
    }
    co_await flushAudio(alive, sessionID);
    if (alive.expired() || !isCurrent(sessionID)) {
        co_return;
    }
    // No audio went out, so there is no transcript to wait for and the session ends as a success
    // without a commit.
    if (!sentAudio_) {
        finishSession(sessionID, RecognitionOutcome::success(), true, true);
        co_return;
    }
    // 30,000 silent samples at the end (1.25 s) mean no commit, while 24,000 (1.0 s) mean one is
    // sent.
    if (snapshot.trailingSilentSamples >= noCommitSilenceSamples) {
        if (accumulator_.allItemsCompleted()) {
            accumulator_.sealed = true;
        }
    } else if (!co_await sendCommit(sessionID, true)) {
        co_return;
    }
    if (alive.expired()) {
        co_return;
    }
    auto const captured = capturedSecondsOf(snapshot);
    co_await awaitTranscriptCompletion(alive, sessionID, isAudible(snapshot), captured);
    if (alive.expired() || !isCurrent(sessionID)) {
        co_return;
    }
    resetCommitBarrier();
    accumulator_.sealed = true;
    // 72,000 samples (3.0 s) with a peak of 400 and no text end in a failure; one second of sound,
    // or a recording too quiet to be audible, ends as a success without text.
    bool const noSpeech = !accumulator_.hasText() && deliveredPrefix_.empty() && snapshot.sampleCount > 0
        && captured >= noSpeechMinimumSeconds && isAudible(snapshot);
    if (noSpeech) {
        // Silence is the service's finding only when the service answered.
        auto const kind = heardSinceCommit() ? CloudErrorKind::noSpeechDetected : CloudErrorKind::serviceUnresponsive;
        endWithFailure(sessionID, std::make_exception_ptr(CloudSpeechRecognitionError(kind)));
    } else {
        finishSession(sessionID, RecognitionOutcome::success(), true, true);
    }
}

// Returns in the same way on a socket, a timeout or an ended session, so the caller has to check
// the state itself.
Task<void> CloudSpeechRecognizer::waitForSocket(Alive alive, SessionID sessionID)
{
    for (auto const deadline = now() + socketWait; !socket_ && isCurrent(sessionID) && now() < deadline;) {
        co_await pause(socketWaitPoll);
        if (alive.expired()) {
            co_return;
        }
    }
}

// Polls every 100 ms and does not report why it returned: completeStop() reads that from the
// session state. A commit outcome or the completion grace may end the session meanwhile, which the
// loop condition notices.
Task<void> CloudSpeechRecognizer::awaitTranscriptCompletion(
    Alive alive, SessionID sessionID, bool hadSignal, double capturedSeconds)
{
    auto const start = now();
    while (!alive.expired() && isCurrent(sessionID)) {
        auto const elapsed = now() - start;
        // A reconnection for this very commit is under way when it is the silent one: its commit goes out again.
        bool const resending = silentCommitEventID_ == commitBarrier_.activeCommitEventID || commitSending_;
        if (commitBarrier_.activeCommitEventID && commitBarrierStartedAt_ && !resending
            && now() - *commitBarrierStartedAt_ >= acknowledgementExpiry) {
            if (!heardSinceCommit()) {
                // Not a word since the commit, not even the fence's answer: the connection is as good as lost.
                cloud::detail::cloudSpeechLogger().notice("Cloud service silent after the commit");
                // Noted before the reconnection, so that the same commit ID counts as resending on
                // later passes and does not start another one.
                silentCommitEventID_ = commitBarrier_.activeCommitEventID;
                if (co_await reconnect(alive, sessionID)) {
                    continue;
                }
                if (alive.expired() || !isCurrent(sessionID)) {
                    co_return;
                }
                // With some text in hand a failed reconnection is no failure of the session: the
                // barrier is dropped below and the text is kept.
                if (!accumulator_.hasText() && deliveredPrefix_.empty()) {
                    endWithFailure(sessionID,
                        std::make_exception_ptr(CloudSpeechRecognitionError(CloudErrorKind::serviceUnresponsive)));
                    co_return;
                }
            }
            cloud::detail::cloudSpeechLogger().notice("Cloud commit barrier expired without its acknowledgement");
            resetCommitBarrier();
            if (accumulator_.allItemsCompleted()) {
                co_return;
            }
        }
        if (!commitBarrier_.activeCommitEventID && (accumulator_.hasText() || !deliveredPrefix_.empty()) && lastDeltaAt_
            && now() - *lastDeltaAt_ >= idleEnd) {
            co_return;
        }
        // One second of audio without any item waits 5 s at most; three audible seconds, or any
        // known item, allow 25 s. The time runs from the start of this wait, and a reconnection
        // does not restart it.
        bool const long_ = !accumulator_.itemOrder.empty() || (capturedSeconds >= noSpeechMinimumSeconds && hadSignal);
        if (elapsed >= (long_ ? std::chrono::nanoseconds(longWait) : std::chrono::nanoseconds(shortWait))) {
            co_return;
        }
        co_await pause(watchdogPoll);
    }
}

} // namespace lumora
