#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "audio/SpeechRecognitionProvider.hpp"

namespace lumora {

// Whether the realtime session has opened, and when (uptime of the model's clock, a continuous clock).
struct CloudSessionReadinessGate {
    bool isOpen = false;
    std::optional<std::chrono::nanoseconds> openedAt;
};

// The cloud streaming recogniser, as far as routing and the local take-over need it. No realtime backend exists yet:
// a start throws CloudSpeechRecognitionError(unavailable) and audio is dropped, unless a test scripts its sessions.
// Main actor only, but append().
class CloudSpeechRecognizer final : public SpeechRecognitionProvider {
public:
    using SessionID = std::uint64_t;

    std::string const& identifier() const override { return identifier_; }
    bool finalizesAfterStop() const override { return true; }
    DictationAudioFormats const& requiredAudioFormats() const override { return requiredAudioFormats_; }
    std::exception_ptr audioUnavailableError() const override;

    void append(DictationAudioFrame const&) override { }
    void appendPCM16(PCMBytes const&) override { }
    void start(std::string const& localeIdentifier, std::vector<std::string> const& contextualStrings,
        TextHandler onText, EndHandler onEnd) override;
    // A scripted session ends with success, as a finished realtime session would.
    void stop() override;
    void cancel() override;

    // "speech" or "singing": how the backend is asked to listen.
    std::string audioProfile = "speech";

    CloudSessionReadinessGate const& readinessGate() const { return gate_; }
    // The running session; none outside one.
    std::optional<SessionID> activeID() const { return activeID_; }
    // Ends that session without delivering anything: neither its text nor its end handler is called again.
    void endSession(SessionID id);

    // Test seam: later starts open scripted sessions instead of failing.
    void scriptSessions() { scripted_ = true; }
    // Test seam: the scripted session's backend answers; the gate opens at `at` (uptime).
    void openScriptedSession(std::chrono::nanoseconds at);

private:
    void closeSession();

    std::string const identifier_ = "cloudStreaming";
    DictationAudioFormats const requiredAudioFormats_ { DictationAudioFormat::pcm24k };
    bool scripted_ = false;
    CloudSessionReadinessGate gate_;
    std::optional<SessionID> activeID_;
    SessionID nextID_ = 1;
    TextHandler onText_;
    EndHandler onEnd_;
};

} // namespace lumora
