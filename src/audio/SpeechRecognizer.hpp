#pragma once

#include "audio/SpeechRecognitionProvider.hpp"
#include "audio/SpeechSessionLifecycle.hpp"
#include "platform/speech/SpeechFramework.hpp"
#include "runtime/MainExecutor.hpp"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace lumora {

// The dictation recogniser over the system speech framework, strictly on the device. Everything but append() runs on
// the main actor (`mainExecutor`); append() runs on the capture thread and only takes the active request's lock.
// Handlers run on the main actor and only while their session is current.
class SpeechRecognizer final : public SpeechRecognitionProvider {
public:
    // After a stop the audio ends with the first frame the capture delivers, which holds what was still in its
    // buffer at the stop; or after this long when no frame comes.
    static constexpr std::chrono::milliseconds audioDrainDelay { 250 };
    static constexpr std::chrono::seconds finalizationTimeoutDelay { 5 };
    // The wait for the final text also grows by this much per second of the dictation's audio, which the final
    // decode may still have to go through when the decoder is behind.
    static constexpr double finalizationSecondsPerAudioSecond = 1.0;

    // `releaseSharedCapture` stops the shared dictation capture.
    SpeechRecognizer(
        speech::SpeechFramework& framework, MainExecutor& mainExecutor, std::function<void()> releaseSharedCapture);
    ~SpeechRecognizer() override;

    std::string const& identifier() const override { return identifier_; }
    bool finalizesAfterStop() const override { return true; }
    DictationAudioFormats const& requiredAudioFormats() const override { return requiredAudioFormats_; }
    std::exception_ptr audioUnavailableError() const override;

    void append(DictationAudioFrame const& frame) override;
    // The 16 kHz audio heard before a hand-over from another engine, ahead of the frames that follow.
    void appendPCM16(PCMBytes const& bytes) override;
    // Throws SpeechRecognitionError(unavailable) for a locale without an available on-device recogniser; the shared
    // capture is then released, so a failed start never leaves the microphone open.
    void start(std::string const& localeIdentifier, std::vector<std::string> const& contextualStrings,
        TextHandler onText, EndHandler onEnd) override;
    void stop() override;
    void cancel() override;

    // Cached per identifier string for the life of the recogniser.
    bool supportsOnDeviceRecognition(std::string const& localeIdentifier);

    SpeechSessionLifecycle const& lifecycle() const { return lifecycle_; }

private:
    void handleResult(std::optional<speech::RecognitionResult> const& result, std::exception_ptr error,
        UUID const& sessionID, TextHandler const& onText);
    void endAudio(UUID const& sessionID);
    std::chrono::nanoseconds finalizationBound() const;
    void complete(UUID const& sessionID, std::exception_ptr error);
    void tearDown(bool releasingCapture);
    void releaseCapture();
    void cancelTimer(std::optional<TimerId>& timer);

    std::string const identifier_ = "appleSpeech";
    DictationAudioFormats const requiredAudioFormats_;
    speech::SpeechFramework& framework_;
    MainExecutor& mainExecutor_;
    std::function<void()> releaseSharedCapture_;
    // The session's hold on the shared capture, released once whichever of stop, end or cancel comes first.
    bool holdsCapture_ = false;
    // Posted work and framework callbacks hold this weakly, so nothing runs on a released recogniser.
    std::shared_ptr<SpeechRecognizer*> self_;

    // Main actor only.
    std::shared_ptr<speech::LocaleSpeechRecognizer> recognizer_;
    std::shared_ptr<speech::AudioBufferRecognitionRequest> request_;
    std::shared_ptr<speech::RecognitionTask> task_;
    SpeechSessionLifecycle lifecycle_;
    std::optional<TimerId> audioDrainTask_;
    std::optional<UUID> audioEndedSession_;
    std::optional<TimerId> finalizationTimeout_;
    EndHandler endCallback_;
    std::map<std::string, bool> onDeviceAvailabilityByLocale_;

    // The request audio frames go to, shared with the capture thread.
    std::mutex activeRequestMutex_;
    std::shared_ptr<speech::AudioBufferRecognitionRequest> activeRequest_; // guarded by activeRequestMutex_
    // The stopping session whose audio ends with the next frame; guarded by activeRequestMutex_.
    std::optional<UUID> drainingSession_;
};

} // namespace lumora
