#include <coroutine>

#include <nlohmann/json.hpp>

#include "app/StartupLog.hpp"
#include "platform/log/Logger.hpp"
#include "platform/net/WebSocket.hpp"
#include "recognizers/cloud/CloudSpeechRecognitionError.hpp"
#include "recognizers/cloud/CloudSpeechRecognizer.hpp"
#include "recognizers/cloud/RealtimeServerEvent.hpp"
#include "recognizers/cloud/detail/CloudSessionSteps.hpp"
#include "runtime/Errors.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/detail/RootState.hpp"

namespace lumora {
namespace {

using CloudErrorKind = CloudSpeechRecognitionError::Kind;
using CommitOutcome = CloudTranscriptionCommitBarrier::Outcome;

constexpr std::chrono::seconds connectTimeout { 60 };
constexpr std::chrono::milliseconds reconnectPauseStep { 250 };
constexpr std::chrono::seconds rolloverFlushRetryWindow { 2 };
constexpr std::chrono::milliseconds rolloverFlushRetryPause { 100 };
constexpr char const* commitPrefix = "orvalin_commit_";
constexpr char const* fencePrefix = "orvalin_commit_fence_";
constexpr char const* committedType = "input_audio_buffer.committed";
constexpr char const* failedType = "conversation.item.input_audio_transcription.failed";

bool isReadinessType(std::string const& type)
{
    return type == "transcription_session.created" || type == "transcription_session.updated"
        || type == "session.created" || type == "session.updated";
}

std::map<std::string, std::string> clientEvent(char const* type, char const* key, std::string const& value)
{
    return { { "type", type }, { key, value } };
}

std::exception_ptr cloudUnavailable()
{
    return std::make_exception_ptr(CloudSpeechRecognitionError(CloudErrorKind::unavailable));
}

// Suspends until the recogniser resumes the waiters of `waiters`; the frame continues on the main executor.
struct Resumable {
    std::vector<std::function<void()>>& waiters;
    MainExecutor& main;

    bool await_ready() const noexcept { return false; }
    template <lumora::detail::ChainPromise P>
    void await_suspend(std::coroutine_handle<P> self)
    {
        auto resume = std::make_shared<lumora::detail::Resumption>(lumora::detail::Resumption::of(self));
        waiters.push_back([resume, &executor = main] { executor.post([resume] { (*resume)(); }); });
    }
    void await_resume() const noexcept { }
};

} // namespace

// --- Connecting ---------------------------------------------------------------------------------------------------

void CloudSpeechRecognizer::connect(CloudTranscriptionSession const& session, SessionID sessionID)
{
    if (!isCurrent(sessionID)) {
        return;
    }
    credentials_ = session;
    net::WebSocketRequest request { session.websocketURL, "Authorization", "Bearer " + session.clientSecret,
        connectTimeout, socketIdleLimit };
    auto configuration
        = services_.socketConfiguration ? services_.socketConfiguration() : net::HttpClientConfiguration {};
    Socket socket;
    try {
        socket = net::WebSocket::open(configuration, std::move(request), main());
    } catch (...) {
        // An address the client cannot open fails the session as a receive error would.
        endWithFailure(sessionID, std::current_exception());
        return;
    }
    socket_ = socket;
    startupLog("asr:cloud-connect");
    keep(spawn(main(), receiveLoop(alive_, socket, sessionID)));
    audioPumpTask_ = spawn(main(), audioPump(alive_, sessionID));
    readinessTask_ = spawn(main(), readinessFallbackAfterConnect(alive_, sessionID));
    if (rolloverScheduledFor_ != session.reservationID) {
        rolloverScheduledFor_ = session.reservationID;
        sessionLimitTask_ = spawn(main(), sessionLimitTimer(alive_, sessionID, session.maxDurationSeconds));
    }
}

void CloudSpeechRecognizer::closeSocket(std::uint16_t code)
{
    if (auto socket = std::exchange(socket_, nullptr)) {
        socket->close(code);
    }
}

// --- Sending ------------------------------------------------------------------------------------------------------

Task<void> CloudSpeechRecognizer::send(std::map<std::string, std::string> event, SessionID sessionID)
{
    if (!isCurrent(sessionID) || !socket_) {
        std::rethrow_exception(cloudUnavailable());
    }
    auto const text = nlohmann::json(event).dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    auto socket = socket_;
    // A peer that stops reading stops answering the socket's pings too: its idle limit ends a send left waiting.
    co_await socket->send(text);
}

CloudSpeechRecognizer::SendTurn CloudSpeechRecognizer::tryTakeSendTurn()
{
    if (sendTurnHeld_) {
        return {};
    }
    sendTurnHeld_ = true;
    return SendTurn(this, alive_);
}

Task<CloudSpeechRecognizer::SendTurn> CloudSpeechRecognizer::takeSendTurn()
{
    auto alive = Alive(alive_);
    if (!sendTurnHeld_) {
        sendTurnHeld_ = true;
    } else {
        // Handed over by passSendTurn(): the turn stays held across.
        co_await Resumable { sendTurnWaiters_, main() };
        if (alive.expired()) {
            co_return SendTurn {};
        }
    }
    co_return SendTurn(this, alive);
}

void CloudSpeechRecognizer::passSendTurn()
{
    if (sendTurnWaiters_.empty()) {
        sendTurnHeld_ = false;
        return;
    }
    auto next = std::move(sendTurnWaiters_.front());
    sendTurnWaiters_.erase(sendTurnWaiters_.begin());
    next();
}

void CloudSpeechRecognizer::startAudioDrainIfNeeded(SessionID sessionID)
{
    // A flush or a commit holding the turn sends the queue itself.
    if (audioDrainTask_ || sendTurnHeld_ || !isCurrent(sessionID) || isRollingOver_) {
        return;
    }
    audioDrainTask_ = spawn(main(), drainAudio(alive_, sessionID));
}

Task<CloudSpeechRecognizer::HeadSend> CloudSpeechRecognizer::sendQueueHead(
    Alive alive, SessionID sessionID, std::exception_ptr& failure)
{
    auto chunk = audioQueue_.nextChunk();
    if (!chunk) {
        co_return HeadSend::nothing;
    }
    auto const sentOn = socket_;
    try {
        // Named before the co_await: g++ 12 destroys a temporary of a co_await expression twice.
        auto event = clientEvent("input_audio_buffer.append", "audio", chunk->audio);
        co_await send(std::move(event), sessionID);
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive.expired() || failure) {
        co_return HeadSend::failed;
    }
    // Also when cancelled meanwhile: the chunk went out, and a flush must not send it again. Sent on a connection
    // that broke meanwhile, it goes again on the next.
    if (socket_ == sentOn) {
        audioQueue_.markSent(chunk->sequence);
    }
    sentAudio_ = true;
    co_return HeadSend::sent;
}

Task<void> CloudSpeechRecognizer::drainAudio(Alive alive, SessionID sessionID)
{
    auto const token = co_await currentStopToken();
    if (auto turn = tryTakeSendTurn()) {
        while (isCurrent(sessionID) && !token.stop_requested()) {
            std::exception_ptr failure;
            auto const sent = co_await sendQueueHead(alive, sessionID, failure);
            if (alive.expired()) {
                co_return;
            }
            if (sent == HeadSend::nothing) {
                break;
            }
            if (sent == HeadSend::sent) {
                continue;
            }
            if (token.stop_requested()) {
                co_return;
            }
            if (!isRollingOver_ && !co_await reconnect(alive, sessionID)) {
                if (!alive.expired()) {
                    endWithFailure(sessionID, failure);
                }
            }
            break;
        }
    }
    if (alive.expired() || token.stop_requested()) {
        co_return;
    }
    // Clearing the handle cancels this very task, which suspends no more.
    audioDrainTask_ = {};
    if (isCurrent(sessionID) && !isRollingOver_ && audioQueue_.hasWaitingChunks()) {
        startAudioDrainIfNeeded(sessionID);
    }
}

Task<void> CloudSpeechRecognizer::flushAudio(Alive alive, SessionID sessionID)
{
    // Waits for a running drain, which holds the turn until it ends.
    auto turn = co_await takeSendTurn();
    if (alive.expired() || !turn) {
        co_return;
    }
    co_await flushHeld(alive, sessionID);
}

Task<void> CloudSpeechRecognizer::flushHeld(Alive alive, SessionID sessionID)
{
    std::optional<Instant> retryDeadline;
    while (isCurrent(sessionID)) {
        std::exception_ptr failure;
        auto const sent = co_await sendQueueHead(alive, sessionID, failure);
        if (alive.expired() || sent == HeadSend::nothing) {
            co_return;
        }
        if (sent == HeadSend::sent) {
            continue;
        }
        if (isRollingOver_) {
            if (!retryDeadline) {
                retryDeadline = now() + rolloverFlushRetryWindow;
            }
            if (now() >= *retryDeadline) {
                co_return;
            }
            co_await pause(rolloverFlushRetryPause);
            if (alive.expired()) {
                co_return;
            }
            continue;
        }
        if (!co_await reconnect(alive, sessionID)) {
            if (!alive.expired()) {
                endWithFailure(sessionID, failure);
            }
            co_return;
        }
        // The turn stays held: the new connection's opening starts no drain beside this flush.
        co_await waitForReadiness(alive, sessionID);
        if (alive.expired()) {
            co_return;
        }
    }
}

Task<bool> CloudSpeechRecognizer::sendCommit(SessionID sessionID, bool endsSession)
{
    auto alive = Alive(alive_);
    auto turn = co_await takeSendTurn();
    if (alive.expired() || !turn) {
        co_return false;
    }
    if (!isCurrent(sessionID)) {
        co_return false;
    }
    commitSending_ = endsSession;
    for (;;) {
        auto commitID = cloud::detail::correlatedEventID(commitPrefix);
        auto fenceID = cloud::detail::correlatedEventID(fencePrefix);
        commitBarrierEndsSession_ = endsSession;
        commitBarrierStartedAt_ = now();
        serviceMessagesAtCommit_ = serviceMessages_;
        commitBarrier_.begin(commitID, fenceID);
        std::exception_ptr failure;
        try {
            auto commit = clientEvent("input_audio_buffer.commit", "event_id", commitID);
            co_await send(std::move(commit), sessionID);
            auto fence = clientEvent("input_audio_buffer.commit", "event_id", fenceID);
            co_await send(std::move(fence), sessionID);
        } catch (...) {
            failure = std::current_exception();
        }
        if (alive.expired()) {
            co_return false;
        }
        if (!failure) {
            commitSending_ = false;
            co_return true;
        }
        // The final commit survives a break: the audio left and a new pair go on the next connection.
        if (endsSession && !isRollingOver_ && isCurrent(sessionID) && co_await reconnect(alive, sessionID)) {
            co_await waitForReadiness(alive, sessionID);
            if (alive.expired()) {
                co_return false;
            }
            co_await flushHeld(alive, sessionID);
            if (alive.expired()) {
                co_return false;
            }
            if (isCurrent(sessionID)) {
                continue;
            }
        }
        if (alive.expired()) {
            co_return false;
        }
        commitSending_ = false;
        resetCommitBarrier();
        endWithFailure(sessionID, failure);
        co_return false;
    }
}

Task<void> CloudSpeechRecognizer::resendFinalCommit(Alive alive, SessionID sessionID)
{
    co_await waitForReadiness(alive, sessionID);
    if (alive.expired() || !isCurrent(sessionID)) {
        co_return;
    }
    co_await flushAudio(alive, sessionID);
    if (alive.expired() || !isCurrent(sessionID)) {
        co_return;
    }
    cloud::detail::cloudSpeechLogger().notice("Cloud final commit sent again after a reconnection");
    co_await sendCommit(sessionID, true);
}

// --- The audio pump and readiness -------------------------------------------------------------------------------

Task<void> CloudSpeechRecognizer::audioPump(Alive alive, SessionID sessionID)
{
    auto const token = co_await currentStopToken();
    while (!token.stop_requested() && !alive.expired() && isCurrent(sessionID) && !lifecycle_.isStopping) {
        if (audioQueue_.isOverflowed()) {
            endWithFailure(
                sessionID, std::make_exception_ptr(CloudSpeechRecognitionError(CloudErrorKind::audioBufferOverflow)));
            co_return;
        }
        if (readiness_.isOpen) {
            startAudioDrainIfNeeded(sessionID);
        }
        co_await pause(pumpPeriod);
    }
}

Task<void> CloudSpeechRecognizer::readinessFallbackAfterConnect(Alive alive, SessionID sessionID)
{
    co_await pause(readinessFallback);
    auto const token = co_await currentStopToken();
    if (token.stop_requested() || alive.expired() || !isCurrent(sessionID) || readiness_.isOpen) {
        co_return;
    }
    openReadiness(sessionID, "asr:gate-fallback-connect");
}

void CloudSpeechRecognizer::openReadiness(SessionID sessionID, char const* step)
{
    readiness_.open(now());
    // The fallback that may be running this is cancelled; it suspends no more.
    cancelTask(readinessTask_);
    resumeReadinessWaiters();
    startAudioDrainIfNeeded(sessionID);
    startupLog(step);
}

Task<void> CloudSpeechRecognizer::waitForReadiness(Alive alive, SessionID sessionID)
{
    if (readiness_.isOpen || !isCurrent(sessionID)) {
        co_return;
    }
    auto fallback = spawn(main(), forceReadinessAfterStopTimeout(alive_, sessionID));
    co_await Resumable { readinessWaiters_, main() };
    fallback.cancel();
    (void)alive;
}

Task<void> CloudSpeechRecognizer::forceReadinessAfterStopTimeout(Alive alive, SessionID sessionID)
{
    co_await pause(readinessWaitLimit);
    auto const token = co_await currentStopToken();
    if (token.stop_requested() || alive.expired()) {
        co_return;
    }
    if (readiness_.isOpen) {
        resumeReadinessWaiters();
        co_return;
    }
    readiness_.open(now());
    cancelTask(readinessTask_);
    resumeReadinessWaiters();
    startAudioDrainIfNeeded(sessionID);
    startupLog("asr:gate-fallback-stop");
}

// --- Receiving ----------------------------------------------------------------------------------------------------

Task<void> CloudSpeechRecognizer::receiveLoop(Alive alive, Socket socket, SessionID sessionID)
{
    while (!alive.expired() && isCurrent(sessionID)) {
        std::optional<net::WebSocketMessage> message;
        std::exception_ptr failure;
        try {
            message = co_await socket->receive();
        } catch (...) {
            failure = std::current_exception();
        }
        if (alive.expired()) {
            co_return;
        }
        if (failure) {
            // A replaced socket's errors, and those after the end, are dropped.
            if (isCurrent(sessionID) && socket_ == socket && !co_await reconnect(alive, sessionID)) {
                if (!alive.expired()) {
                    endWithFailure(sessionID, failure);
                }
            }
            co_return;
        }
        if (!isCurrent(sessionID) || socket_ != socket) {
            co_return; // an orphan socket changes nothing
        }
        handleMessage(*message, sessionID);
    }
}

void CloudSpeechRecognizer::handleMessage(net::WebSocketMessage const& message, SessionID sessionID)
{
    ++serviceMessages_;
    auto const event = RealtimeServerEvent::parse(message.data);
    if (!event) {
        return;
    }
    auto const& type = event->type;
    if (!readiness_.isOpen && isReadinessType(type)) {
        openReadiness(sessionID, "asr:gate-ack");
    }
    auto const& itemID = event->itemID;
    if (type == committedType && itemID) {
        commitBarrier_.noteCommitted(*itemID);
        applyCommitOutcome(commitBarrier_.resolve(), sessionID);
    } else if ((type == RealtimeTranscriptionAccumulator::deltaType
                   || type == RealtimeTranscriptionAccumulator::completedType)
        && itemID) {
        auto const text = accumulator_.apply(type, *itemID, event->eventID, event->delta, event->transcript);
        lastDeltaAt_ = now();
        deliverText(text);
        if (!isCurrent(sessionID)) {
            return;
        }
        cancelTask(completionGraceTask_);
        if (type == RealtimeTranscriptionAccumulator::completedType) {
            // The audio sent so far is transcribed: a break from now on need not send it again.
            audioQueue_.acknowledgeInFlight();
            commitBarrier_.noteItemCompleted(*itemID);
            applyCommitOutcome(commitBarrier_.resolve(), sessionID);
            if (isCurrent(sessionID)) {
                armCompletionGrace(sessionID);
            }
        }
    } else if (type == failedType && itemID) {
        audioQueue_.acknowledgeInFlight();
        accumulator_.markFailed(*itemID);
        cancelTask(completionGraceTask_);
        commitBarrier_.noteItemFailed(*itemID);
        applyCommitOutcome(commitBarrier_.resolve(), sessionID);
        if (!isCurrent(sessionID) || commitBarrier_.activeCommitEventID || !lifecycle_.isStopping
            || !accumulator_.allItemsCompleted()) {
            return;
        }
        accumulator_.sealed = true;
        if (accumulator_.hasText() || !deliveredPrefix_.empty()) {
            finishSession(sessionID, RecognitionOutcome::success(), true, true);
        } else {
            endWithFailure(
                sessionID, std::make_exception_ptr(CloudSpeechRecognitionError(CloudErrorKind::transcriptionFailed)));
        }
    } else if (type == "error") {
        auto const& code = event->errorCode;
        auto const outcome = commitBarrier_.handleError(event->errorEventID, code);
        if (!outcome) {
            bool const credential = code.find("auth") != std::string::npos || code.find("token") != std::string::npos
                || code.find("key") != std::string::npos;
            endWithFailure(sessionID,
                std::make_exception_ptr(CloudSpeechRecognitionError(
                    credential ? CloudErrorKind::unauthenticated : CloudErrorKind::serviceError)));
        } else if (*outcome != CommitOutcome::pending) {
            applyCommitOutcome(*outcome, sessionID);
        }
    }
}

// --- Reconnection -------------------------------------------------------------------------------------------------

Task<bool> CloudSpeechRecognizer::reconnect(Alive alive, SessionID sessionID)
{
    // One break is often reported twice (the receive error and an append in flight): later askers get the answer of
    // the reconnection under way instead of making their own.
    if (reconnection_ && reconnection_->sessionID == sessionID && isCurrent(sessionID)) {
        auto const answer = reconnection_->answer;
        co_await Resumable { reconnectionWaiters_, main() };
        co_return answer->value_or(false);
    }
    if (!isCurrent(sessionID) || reconnectAttempts_ > 1 || !credentials_) {
        co_return false;
    }
    auto const grant = *credentials_;
    auto const answer = std::make_shared<std::optional<bool>>();
    reconnection_ = Reconnection { sessionID, answer };
    reconnectAttempts_ += 1;
    audioQueue_.requeueInFlight();
    closeSocket(cloud::detail::goingAwayCloseCode);
    cancelTask(readinessTask_);
    resumeReadinessWaiters();
    readiness_.close();
    co_await pause(reconnectPauseStep * reconnectAttempts_);
    if (alive.expired()) {
        co_return false;
    }
    bool const connected = isCurrent(sessionID);
    if (connected) {
        // Items the broken connection left unfinished are transcribed again from their audio, sent again.
        accumulator_.dropUnfinishedItems();
        commitBarrier_.pendingItemIDs.clear();
        connect(grant, sessionID);
        bool const finalCommitOutstanding
            = commitBarrier_.activeCommitEventID && commitBarrierEndsSession_ && lifecycle_.isStopping;
        if (finalCommitOutstanding && !commitSending_ && (!commitResendTask_ || commitResendTask_.isDone())) {
            commitResendTask_ = spawn(main(), resendFinalCommit(alive_, sessionID));
        }
    }
    *answer = connected;
    reconnection_.reset();
    for (auto& resume : std::exchange(reconnectionWaiters_, {})) {
        resume();
    }
    co_return connected;
}

} // namespace lumora
