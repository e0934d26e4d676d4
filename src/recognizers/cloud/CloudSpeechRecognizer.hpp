#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/SpeechRecognitionProvider.hpp"
#include "recognizers/cloud/CloudAudioBufferQueue.hpp"
#include "recognizers/cloud/CloudAudioSignalMeter.hpp"
#include "recognizers/cloud/CloudSessionReadinessGate.hpp"
#include "recognizers/cloud/CloudSpeechSessionLifecycle.hpp"
#include "recognizers/cloud/CloudTranscriptionCommitBarrier.hpp"
#include "recognizers/cloud/CloudTranscriptionSession.hpp"
#include "recognizers/cloud/RealtimeTranscriptionAccumulator.hpp"
#include "runtime/Spawn.hpp"

namespace lumora {

class MainExecutor;

namespace net {
class WebSocket;
}

// The cloud streaming recogniser: the dictation's 24 kHz audio goes, gain-normalised and Base64-encoded, into a send
// queue on the capture thread, and every end of a session goes through finishSession(), which delivers its outcome at
// most once. The realtime connection is not built yet: a start throws CloudSpeechRecognitionError(unavailable),
// unless a test scripts its sessions.
//
// Main actor only, but append(), which touches only the queue and the meter (each behind its own lock).
class CloudSpeechRecognizer final : public SpeechRecognitionProvider {
public:
    using SessionID = CloudSessionID;
    using Instant = std::chrono::nanoseconds; // uptime of the model's clock

    // `releaseSharedCapture` stops the shared dictation capture. Without an executor the main-actor checks are
    // skipped.
    explicit CloudSpeechRecognizer(
        MainExecutor* mainExecutor = nullptr, std::function<void()> releaseSharedCapture = {});
    ~CloudSpeechRecognizer() override;

    std::string const& identifier() const override { return identifier_; }
    bool finalizesAfterStop() const override { return true; }
    DictationAudioFormats const& requiredAudioFormats() const override { return requiredAudioFormats_; }
    std::exception_ptr audioUnavailableError() const override;

    // Capture thread: meter, gain, Base64 and the queue, whether or not a session runs (the next start empties both).
    void append(DictationAudioFrame const& frame) override;
    void appendPCM16(PCMBytes const&) override { }
    void start(std::string const& localeIdentifier, std::vector<std::string> const& contextualStrings,
        TextHandler onText, EndHandler onEnd) override;
    // A scripted session ends with success, as a finished realtime session would.
    void stop() override;
    // Ends the active session without an outcome and releases the capture.
    void cancel() override;

    // The one end of every session. Acts only while `sessionID` is the active one, so an outcome is delivered at most
    // once however many paths race to end it; the end handler runs synchronously here.
    void finishSession(SessionID sessionID, RecognitionOutcome result, bool deliverOutcome, bool releaseCapture);
    void resetCommitBarrier();
    void resumeReadinessWaiters();
    // A suspended wait for the gate: resumed, in registration order, by the gate's opening, every start and every end.
    void addReadinessWaiter(std::function<void()> resume);

    // "speech" or "singing": how the backend is asked to listen; written before each start.
    std::string audioProfile = "speech";

    // Whether a start can reach a transcription service: until the realtime connection is built, only scripted
    // sessions do. Automatic routing never chooses the cloud without one.
    bool hasTranscriptionService() const { return scripted_; }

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

    // Test seam: later starts open scripted sessions instead of failing.
    void scriptSessions() { scripted_ = true; }
    // Test seam: the scripted session's backend answers; the gate opens at `at`.
    void openScriptedSession(Instant at);
    // Test seam: the scripted session's realtime connection, which its end closes.
    void adoptScriptedSocket(std::unique_ptr<net::WebSocket> socket);

private:
    void assertOnMain() const;

    std::string const identifier_ = "cloudStreaming";
    DictationAudioFormats const requiredAudioFormats_ { DictationAudioFormat::pcm24k };
    MainExecutor* main_;
    std::function<void()> releaseSharedCapture_;
    bool scripted_ = false;
    SessionID nextID_ = 1;

    std::unique_ptr<net::WebSocket> socket_;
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
    bool isRollingOver_ = false;
};

} // namespace lumora
