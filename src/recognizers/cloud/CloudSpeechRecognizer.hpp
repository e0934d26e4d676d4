#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "audio/SpeechRecognitionProvider.hpp"
#include "platform/net/HttpClientConfiguration.hpp"
#include "platform/text/UUID.hpp"
#include "recognizers/cloud/CloudAudioBufferQueue.hpp"
#include "recognizers/cloud/CloudAudioSignalMeter.hpp"
#include "recognizers/cloud/CloudSessionReadinessGate.hpp"
#include "recognizers/cloud/CloudSpeechSessionLifecycle.hpp"
#include "recognizers/cloud/CloudTranscriptionCommitBarrier.hpp"
#include "recognizers/cloud/CloudTranscriptionSession.hpp"
#include "recognizers/cloud/RealtimeTranscriptionAccumulator.hpp"
#include "runtime/Spawn.hpp"
#include "runtime/Task.hpp"

namespace lumora {

class Logger;
class MainExecutor;

namespace net {
class WebSocket;
struct WebSocketMessage;
} // namespace net

// The cloud streaming recogniser: the dictation's 24 kHz audio goes, gain-normalised and Base64-encoded, into a send
// queue on the capture thread; a start asks the backend for a grant and connects to the realtime service it names;
// the socket's events build the transcript; stop sends the last audio, a correlated commit and its fence, and waits
// (bounded) for the final text; a grant about to reach its limit is replaced by a new one with the text carried over.
// Every end of a session goes through finishSession(), which delivers its outcome at most once.
//
// Main actor only, but append(), which touches only the queue and the meter (each behind its own lock). Every task
// of a session runs on the main executor, holds the recogniser weakly and acts only while its session is current.
class CloudSpeechRecognizer final : public SpeechRecognitionProvider {
public:
    using SessionID = CloudSessionID;
    using Instant = std::chrono::nanoseconds; // uptime of the model's clock
    // Asks the backend for a grant: locale identifier, vocabulary, audio profile and idempotency key.
    using GrantRequest = std::function<Task<CloudTranscriptionSession>(std::string localeIdentifier,
        std::vector<std::string> contextualStrings, std::string audioProfile, UUID requestID)>;

    struct Services {
        MainExecutor* mainExecutor = nullptr; // none: no session can start, and the main-actor checks are skipped
        std::function<void()> releaseSharedCapture; // stops the shared dictation capture
        GrantRequest requestGrant;
        // The realtime sockets' TLS trust and connect-to mapping, read at each connection.
        std::function<net::HttpClientConfiguration()> socketConfiguration;
        // Whether a backend to ask for grants is configured now; none: whether `requestGrant` is set.
        std::function<bool()> serviceConfigured;
    };

    static constexpr std::chrono::milliseconds pumpPeriod { 80 };
    static constexpr std::chrono::milliseconds readinessFallback { 1500 };
    static constexpr std::chrono::milliseconds readinessWaitLimit { 2000 };
    static constexpr std::chrono::milliseconds completionGrace { 750 };
    // The realtime socket pings a quiet peer and counts one silent this long as lost, with the send it left waiting.
    static constexpr std::chrono::seconds socketIdleLimit { 10 };

    // Without services: no session can start (the benchmarks' append alone).
    CloudSpeechRecognizer();
    explicit CloudSpeechRecognizer(Services services);
    ~CloudSpeechRecognizer() override;

    std::string const& identifier() const override { return identifier_; }
    bool finalizesAfterStop() const override { return true; }
    DictationAudioFormats const& requiredAudioFormats() const override { return requiredAudioFormats_; }
    std::exception_ptr audioUnavailableError() const override;

    // Capture thread: meter, gain, Base64 and the queue, whether or not a session runs (the next start empties both).
    void append(DictationAudioFrame const& frame) override;
    void appendPCM16(PCMBytes const&) override { }
    // Opens a session and returns at once; the grant and the connection follow in a task, and their failures arrive
    // through `onEnd`. Throws CloudSpeechRecognitionError(unavailable) while a session is active or when no
    // transcription service is configured.
    void start(std::string const& localeIdentifier, std::vector<std::string> const& contextualStrings,
        TextHandler onText, EndHandler onEnd) override;
    // Releases the capture at once; the outcome follows once the last audio went out and the service answered, or
    // the watchdog gave up waiting.
    void stop() override;
    // Ends the active session without an outcome and releases the capture.
    void cancel() override;

    // The one end of every session. Acts only while `sessionID` is the active one, so an outcome is delivered at most
    // once however many paths race to end it; the end handler runs synchronously here.
    void finishSession(SessionID sessionID, RecognitionOutcome result, bool deliverOutcome, bool releaseCapture);
    void resetCommitBarrier();
    void resumeReadinessWaiters();

    // "speech" or "singing": how the backend is asked to listen; written before each start.
    std::string audioProfile = "speech";

    // Whether a start has a transcription service to ask: a backend that grants realtime sessions is configured.
    // Automatic routing never chooses the cloud without one.
    bool hasTranscriptionService() const;

    CloudSessionReadinessGate const& readinessGate() const { return readiness_; }
    CloudSpeechSessionLifecycle const& lifecycle() const { return lifecycle_; }
    // The running session; none outside one.
    std::optional<SessionID> activeID() const { return lifecycle_.activeID; }
    bool hasSocket() const { return socket_ != nullptr; }
    // The hand-over to a local recogniser: ends the session without an outcome and leaves the capture running.
    void endSession(SessionID id) { finishSession(id, RecognitionOutcome::success(), false, false); }

    CloudAudioBufferQueue& audioQueue() { return audioQueue_; }
    CloudAudioSignalMeter const& audioSignalMeter() const { return audioSignalMeter_; }
    RealtimeTranscriptionAccumulator const& accumulator() const { return accumulator_; }
    std::string const& deliveredPrefix() const { return deliveredPrefix_; }
    CloudTranscriptionCommitBarrier const& commitBarrier() const { return commitBarrier_; }
    bool isRollingOver() const { return isRollingOver_; }
    int reconnectAttempts() const { return reconnectAttempts_; }

    // Completion and delivery, driven by the receive loop.
    void deliverText(std::string const& text);
    void applyCommitOutcome(CloudTranscriptionCommitBarrier::Outcome outcome, SessionID sessionID);
    void armCompletionGrace(SessionID sessionID);

private:
    using Alive = std::weak_ptr<bool>;
    using Socket = std::shared_ptr<net::WebSocket>;

    // The right to send on the socket: the drain, a flush and a commit each hold it while they send, so that one
    // sender at a time writes the queue's head and the commit follows the audio before it.
    class SendTurn {
    public:
        SendTurn() = default;
        SendTurn(CloudSpeechRecognizer* owner, Alive alive)
            : owner_(owner)
            , alive_(std::move(alive))
        {
        }
        SendTurn(SendTurn&& other) noexcept
            : owner_(std::exchange(other.owner_, nullptr))
            , alive_(std::move(other.alive_))
        {
        }
        SendTurn& operator=(SendTurn&& other) noexcept
        {
            if (this != &other) {
                release();
                owner_ = std::exchange(other.owner_, nullptr);
                alive_ = std::move(other.alive_);
            }
            return *this;
        }
        SendTurn(SendTurn const&) = delete;
        SendTurn& operator=(SendTurn const&) = delete;
        ~SendTurn() { release(); }
        explicit operator bool() const { return owner_ != nullptr; }

    private:
        void release()
        {
            if (auto* owner = std::exchange(owner_, nullptr); owner && !alive_.expired()) {
                owner->passSendTurn();
            }
        }
        CloudSpeechRecognizer* owner_ = nullptr;
        Alive alive_;
    };
    SendTurn tryTakeSendTurn();
    Task<SendTurn> takeSendTurn();
    void passSendTurn();

    void assertOnMain() const;
    MainExecutor& main() const { return *services_.mainExecutor; }
    Instant now() const;
    bool isCurrent(SessionID id) const { return lifecycle_.isActive(id); }
    void keep(TaskHandle task);
    void cancelTask(TaskHandle& task);
    void endWithFailure(SessionID sessionID, std::exception_ptr error);

    // The session start.
    Task<void> establishSession(
        Alive alive, SessionID sessionID, std::string localeIdentifier, std::vector<std::string> contextualStrings);
    // The grant, asked at most three times with one key.
    Task<CloudTranscriptionSession> requestGrantWithRetries(Alive alive, std::string localeIdentifier,
        std::vector<std::string> contextualStrings, std::string profile, UUID requestID);

    // The socket protocol.
    void connect(CloudTranscriptionSession const& session, SessionID sessionID);
    Task<void> send(std::map<std::string, std::string> event, SessionID sessionID);
    void startAudioDrainIfNeeded(SessionID sessionID);
    // Sends the queue's head once, under the turn the caller holds; a failure is left in `failure`.
    enum class HeadSend { nothing, sent, failed };
    Task<HeadSend> sendQueueHead(Alive alive, SessionID sessionID, std::exception_ptr& failure);
    Task<void> drainAudio(Alive alive, SessionID sessionID);
    Task<void> flushAudio(Alive alive, SessionID sessionID);
    // The flush, under a turn the caller holds.
    Task<void> flushHeld(Alive alive, SessionID sessionID);
    Task<bool> sendCommit(SessionID sessionID, bool endsSession);
    // After a reconnection with the final commit outstanding: the audio left and the commit and fence, again.
    Task<void> resendFinalCommit(Alive alive, SessionID sessionID);
    Task<void> receiveLoop(Alive alive, Socket socket, SessionID sessionID);
    void handleMessage(net::WebSocketMessage const& message, SessionID sessionID);
    Task<bool> reconnect(Alive alive, SessionID sessionID);
    Task<void> waitForReadiness(Alive alive, SessionID sessionID);
    Task<void> forceReadinessAfterStopTimeout(Alive alive, SessionID sessionID);
    Task<void> audioPump(Alive alive, SessionID sessionID);
    Task<void> readinessFallbackAfterConnect(Alive alive, SessionID sessionID);
    void openReadiness(SessionID sessionID, char const* step);
    void closeSocket(std::uint16_t code);

    // The stop sequence.
    Task<void> completeStop(Alive alive, SessionID sessionID, CloudAudioSignalSnapshot snapshot);
    Task<void> waitForSocket(Alive alive, SessionID sessionID);
    Task<void> awaitTranscriptCompletion(Alive alive, SessionID sessionID, bool hadSignal, double capturedSeconds);

    // The rollover.
    Task<void> sessionLimitTimer(Alive alive, SessionID sessionID, std::int64_t maxDurationSeconds);
    Task<void> rollover(Alive alive, SessionID sessionID);
    void endRollover();

    Task<void> completionGraceTimer(Alive alive, SessionID sessionID);
    // Pauses on the main executor's clock; a cancelled pause ends early without throwing.
    Task<void> pause(std::chrono::nanoseconds duration);

    std::string const identifier_ = "cloudStreaming";
    DictationAudioFormats const requiredAudioFormats_ { DictationAudioFormat::pcm24k };
    Services services_;
    SessionID nextID_ = 1;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    Socket socket_;
    CloudSpeechSessionLifecycle lifecycle_;
    bool sentAudio_ = false;
    RealtimeTranscriptionAccumulator accumulator_;
    CloudTranscriptionCommitBarrier commitBarrier_;
    bool commitBarrierEndsSession_ = true;
    std::optional<Instant> commitBarrierStartedAt_;
    TaskHandle completionGraceTask_;
    TextHandler onText_;
    EndHandler onEnd_;
    TaskHandle sessionLimitTask_;
    TaskHandle audioPumpTask_;
    TaskHandle audioDrainTask_;
    TaskHandle readinessTask_;
    CloudSessionReadinessGate readiness_;
    std::optional<CloudTranscriptionSession> credentials_;
    int reconnectAttempts_ = 0;
    std::vector<std::function<void()>> readinessWaiters_;
    CloudAudioBufferQueue audioQueue_;
    CloudAudioSignalMeter audioSignalMeter_;
    std::string deliveredPrefix_;
    std::optional<Instant> lastDeltaAt_;
    std::string sessionLocaleIdentifier_ = "auto";
    std::vector<std::string> sessionVocabulary_;
    std::optional<UUID> rolloverScheduledFor_;
    bool isRollingOver_ = false;
    // A reconnection under way and the askers waiting for its answer: one per session at a time.
    struct Reconnection {
        SessionID sessionID;
        std::shared_ptr<std::optional<bool>> answer;
    };
    std::optional<Reconnection> reconnection_;
    std::vector<std::function<void()>> reconnectionWaiters_;
    bool sendTurnHeld_ = false;
    std::vector<std::function<void()>> sendTurnWaiters_;
    // A final commit being sent (its own reconnections resend it) or waiting to be sent again.
    bool commitSending_ = false;
    TaskHandle commitResendTask_;
    // Messages the service sent in the session, and how many had come when the last commit went out.
    std::size_t serviceMessages_ = 0;
    std::size_t serviceMessagesAtCommit_ = 0;
    bool heardSinceCommit() const { return serviceMessages_ > serviceMessagesAtCommit_; }
    // The commit whose silence made the stop reconnect.
    std::optional<std::string> silentCommitEventID_;
    // Tasks whose handles the session keeps nowhere else (the start, the stop, receive loops, readiness waits):
    // owned here so that they end with the recogniser.
    std::vector<TaskHandle> unstoredTasks_;
};

} // namespace lumora
