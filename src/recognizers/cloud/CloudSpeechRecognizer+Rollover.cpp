#include "recognizers/cloud/CloudSpeechRecognitionError.hpp"
#include "recognizers/cloud/CloudSpeechRecognizer.hpp"
#include "recognizers/cloud/detail/CloudSessionSteps.hpp"
#include "runtime/Errors.hpp"
#include "runtime/MainExecutor.hpp"

namespace lumora {
namespace {

using CloudErrorKind = CloudSpeechRecognitionError::Kind;
using namespace std::chrono_literals;

constexpr std::int64_t rolloverLeadSeconds = 5;
constexpr std::int64_t shortestRolloverDelaySeconds = 5;
constexpr auto flushWindow = 2s;
constexpr auto flushPause = 10ms;
constexpr auto acknowledgementWindow = 2s;
constexpr auto acknowledgementPoll = 100ms;

} // namespace

Task<void> CloudSpeechRecognizer::sessionLimitTimer(Alive alive, SessionID sessionID, std::int64_t maxDurationSeconds)
{
    auto const delaySeconds = maxDurationSeconds - rolloverLeadSeconds >= shortestRolloverDelaySeconds + 1
        ? maxDurationSeconds - rolloverLeadSeconds
        : shortestRolloverDelaySeconds;
    co_await pause(std::chrono::seconds(delaySeconds));
    auto const token = co_await currentStopToken();
    if (token.stop_requested() || alive.expired() || !isCurrent(sessionID)) {
        co_return;
    }
    co_await rollover(alive, sessionID);
}

void CloudSpeechRecognizer::endRollover()
{
    audioQueue_.setHolding(false);
    isRollingOver_ = false;
}

Task<void> CloudSpeechRecognizer::rollover(Alive alive, SessionID sessionID)
{
    auto const stillOn = [&] { return !alive.expired() && isCurrent(sessionID) && !lifecycle_.isStopping; };
    if (!stillOn()) {
        co_return;
    }
    // Phase A, on the old connection.
    isRollingOver_ = true;
    if (audioDrainTask_) {
        audioDrainTask_.cancel();
        auto running = audioDrainTask_.join();
        try {
            co_await running;
        } catch (...) {
        }
        if (alive.expired()) {
            co_return;
        }
        audioDrainTask_ = {};
    }
    for (auto const deadline = now() + flushWindow; stillOn();) {
        co_await flushAudio(alive, sessionID);
        if (alive.expired() || !audioQueue_.hasWaitingChunks() || now() >= deadline) {
            break;
        }
        co_await pause(flushPause);
    }
    if (alive.expired()) {
        co_return;
    }
    audioQueue_.setHolding(true);
    if (!stillOn()) {
        endRollover();
        co_return;
    }
    if (!co_await sendCommit(sessionID, false)) {
        if (!alive.expired()) {
            endRollover();
        }
        co_return;
    }
    for (auto const deadline = now() + acknowledgementWindow;
         stillOn() && commitBarrier_.activeCommitEventID && now() < deadline;) {
        co_await pause(acknowledgementPoll);
    }
    if (alive.expired()) {
        co_return;
    }
    if (!stillOn()) {
        resetCommitBarrier();
        endRollover();
        co_return;
    }
    // Phase B, the switch, without suspension.
    resetCommitBarrier();
    deliveredPrefix_ = joinTranscriptPieces(deliveredPrefix_, accumulator_.text());
    audioSignalMeter_.reset();
    credentials_.reset();
    cancelTask(audioDrainTask_);
    closeSocket(cloud::detail::goingAwayCloseCode);
    cancelTask(readinessTask_);
    resumeReadinessWaiters();
    readiness_.close();
    accumulator_ = {};
    resetCommitBarrier();
    reconnectAttempts_ = 0;
    audioQueue_.requeueInFlight();
    // Phase C, the new grant.
    std::optional<CloudTranscriptionSession> grant;
    try {
        // Named before the co_await: g++ 12 destroys a temporary of a co_await expression twice.
        auto locale = sessionLocaleIdentifier_;
        auto vocabulary = sessionVocabulary_;
        auto profile = audioProfile;
        auto const requestID = UUID::random();
        grant = co_await requestGrantWithRetries(
            alive, std::move(locale), std::move(vocabulary), std::move(profile), requestID);
    } catch (...) {
    }
    if (alive.expired()) {
        co_return;
    }
    if (grant) {
        // Replaces this very task's handle: nothing below suspends.
        connect(*grant, sessionID);
        endRollover();
        co_return;
    }
    endRollover();
    endWithFailure(sessionID, std::make_exception_ptr(CloudSpeechRecognitionError(CloudErrorKind::sessionEnded)));
}

} // namespace lumora
