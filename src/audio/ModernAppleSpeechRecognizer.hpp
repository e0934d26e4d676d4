#pragma once

#include "audio/ModernSpeechBackend.hpp"
#include "audio/SpeechRecognitionProvider.hpp"
#include "audio/SpeechSessionLifecycle.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/Task.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace lumora::speech {
class ModernSpeechFramework;
}

namespace lumora {

// The dictation recogniser over the newer speech framework. It owns the session bookkeeping (current session, drain
// after a stop, bounded wait for the end, release of the shared capture, delivery on the main actor); a backend made
// per session by `makeBackend` does the recognition. Everything but append() runs on the main actor (`mainExecutor`);
// append() runs on the capture thread and only takes the active backend's lock.
class ModernAppleSpeechRecognizer final : public SpeechRecognitionProvider {
public:
    // Null when no backend can serve the locale.
    using BackendFactory = std::function<std::shared_ptr<ModernSpeechBackend>(std::string const& localeIdentifier)>;

    static constexpr std::chrono::milliseconds audioDrainDelay { 750 };
    static constexpr std::chrono::seconds finalizationTimeoutDelay { 5 };

    // `releaseSharedCapture` stops the shared dictation capture.
    ModernAppleSpeechRecognizer(
        MainExecutor& mainExecutor, std::function<void()> releaseSharedCapture, BackendFactory makeBackend);
    ~ModernAppleSpeechRecognizer() override;

    // A DictationTranscriberBackend on `framework` for the locale; nothing without the newer framework (null).
    static std::shared_ptr<ModernSpeechBackend> makeDefaultBackend(
        speech::ModernSpeechFramework* framework, std::string const& localeIdentifier);
    // Whether the locale's on-device dictation assets are installed; never installs. False without the framework.
    static Task<bool> assetsInstalled(speech::ModernSpeechFramework* framework, std::string localeIdentifier);

    std::string const& identifier() const override { return identifier_; }
    bool finalizesAfterStop() const override { return true; }
    DictationAudioFormats const& requiredAudioFormats() const override { return requiredAudioFormats_; }
    std::exception_ptr audioUnavailableError() const override;

    void append(DictationAudioFrame const& frame) override;
    // The 16 kHz audio heard before a hand-over from another engine, ahead of the frames that follow.
    void appendPCM16(PCMBytes const& bytes) override;
    // Throws SpeechRecognitionError(unavailable) when no backend serves the locale (nothing is held then), or the
    // backend's own start error; either way the shared capture is released, so the microphone never stays open.
    void start(std::string const& localeIdentifier, std::vector<std::string> const& contextualStrings,
        TextHandler onText, EndHandler onEnd) override;
    void stop() override;
    void cancel() override;

    SpeechSessionLifecycle const& lifecycle() const { return lifecycle_; }

private:
    void deliverText(std::string const& text, UUID const& sessionID, TextHandler const& onText);
    void deliverEnd(RecognitionOutcome outcome, UUID const& sessionID);
    void finishAudio(UUID const& sessionID);
    void finalizationTimedOut(UUID const& sessionID);
    void complete(UUID const& sessionID, RecognitionOutcome outcome);
    void tearDown(bool releasingCapture);
    void releaseCapture();
    void cancelTimer(std::optional<TimerId>& timer);
    void setActiveBackend(std::shared_ptr<ModernSpeechBackend> backend);

    std::string const identifier_ = "modernAppleSpeech";
    DictationAudioFormats const requiredAudioFormats_;
    MainExecutor& mainExecutor_;
    std::function<void()> releaseSharedCapture_;
    BackendFactory makeBackend_;
    // Posted work and backend handlers hold this weakly, so nothing runs on a released recogniser.
    std::shared_ptr<ModernAppleSpeechRecognizer*> self_;

    // Main actor only.
    std::shared_ptr<ModernSpeechBackend> backend_;
    // The session's hold on the shared capture, released once whichever of stop, end or cancel comes first.
    bool holdsCapture_ = false;
    SpeechSessionLifecycle lifecycle_;
    std::optional<TimerId> audioDrainTask_;
    std::optional<TimerId> finalizationTimeout_;
    EndHandler endCallback_;

    // The backend audio frames go to, shared with the capture thread.
    std::mutex activeBackendMutex_;
    std::shared_ptr<ModernSpeechBackend> activeBackend_; // guarded by activeBackendMutex_
};

} // namespace lumora
