#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audio/SpeechRecognitionProvider.hpp"
#include "audio/TranscriptAgreement.hpp"
#include "recognizers/local/LocalActiveAudioStore.hpp"
#include "recognizers/local/LocalPartialWindow.hpp"
#include "recognizers/local/ParakeetTranscribing.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/Spawn.hpp"
#include "runtime/Task.hpp"

namespace lumora {

class LocalAudioBufferStore;

// The recogniser behind the "localParakeet" route: keeps the dictation's 16 kHz audio, transcribes the whole buffer
// again at most every 0.4 s (of the main executor's clock) once enough new sound has come, commits what two passes
// agree on, and transcribes what is left at stop. It also transcribes recorded audio and prewarms the engine.
//
// start, stop, cancel and appendPCM16 run on the main executor, where every session field lives; append runs on the
// capture thread and touches only the audio stores. Its tasks run their gates and engine calls off the main executor
// and come back to it for each field; each is tied to its dictation's generation, so a late result never reaches a
// later dictation.
class ParakeetSpeechRecognizer final : public SpeechRecognitionProvider {
public:
    // `releaseSharedCapture` stops the shared dictation capture; `background` runs the gates, gain and conversions
    // (a pool of the recogniser's own when null). The main executor and the engine outlive nothing: the recogniser's
    // tasks end when it goes.
    ParakeetSpeechRecognizer(MainExecutor& mainExecutor, std::shared_ptr<ParakeetTranscribing> engine,
        std::function<void()> releaseSharedCapture, Executor* background = nullptr);
    ~ParakeetSpeechRecognizer() override;

    ParakeetSpeechRecognizer(ParakeetSpeechRecognizer const&) = delete;
    ParakeetSpeechRecognizer& operator=(ParakeetSpeechRecognizer const&) = delete;

    std::string const& identifier() const override { return identifier_; }
    bool finalizesAfterStop() const override { return true; }
    DictationAudioFormats const& requiredAudioFormats() const override { return requiredAudioFormats_; }
    std::exception_ptr audioUnavailableError() const override;

    void append(DictationAudioFrame const& frame) override;
    void appendPCM16(PCMBytes const& bytes) override;
    // Throws ParakeetError(notInstalled) when the models are neither loaded nor on disk.
    void start(std::string const& localeIdentifier, std::vector<std::string> const& contextualStrings,
        TextHandler onText, EndHandler onEnd) override;
    void stop() override;
    // Ends the dictation without calling either handler.
    void cancel() override;

    // 16 kHz 16-bit mono bytes of a recording to trimmed text, uncleaned; empty or quiet audio gives "" without the
    // engine, once the engine is ready. Throws ParakeetError(notInstalled) and the engine's errors. Any thread.
    Task<std::string> transcribe(PCMBytes audio, std::string localeIdentifier);
    // Loads installed models in the background; returns at once.
    void prewarm();

    // The lower-cased first "-" piece when it has 2 or 3 characters and is not "auto".
    static std::optional<std::string> languageCode(std::string_view localeIdentifier);

    ParakeetTranscribing& engine() { return *engine_; }
    ParakeetTranscribing const& engine() const { return *engine_; }

private:
    Task<void> partialLoop(std::uint64_t generation, std::shared_ptr<LocalAudioBufferStore> buffer);
    Task<void> sessionLimit();
    Task<void> prepareForDictation(std::uint64_t generation);
    Task<void> finalPass(std::uint64_t generation, PCMBytes bytes, std::optional<std::string> code);
    void finish(
        RecognitionOutcome outcome, std::optional<std::string> finalText, bool deliverOutcome, bool releaseCapture);
    // Success with no new text when something was committed, else noAudioCaptured.
    void finishWithoutNewText();
    void teardown(bool releaseCapture);

    std::string const identifier_ = "localParakeet";
    DictationAudioFormats const requiredAudioFormats_;
    MainExecutor* const mainExecutor_;
    std::shared_ptr<ParakeetTranscribing> engine_;
    std::function<void()> releaseSharedCapture_;
    Executor* background_;
    LocalActiveAudioStore activeStore_;

    // Main executor only.
    TranscriptAgreement agreement_;
    TextHandler onText_;
    EndHandler onEnd_;
    bool active_ = false;
    bool stopping_ = false;
    std::string localeIdentifier_ = "en-US";
    std::uint64_t partialGeneration_ = 0;
    LocalPartialWindow window_;
    TaskHandle partialTask_;
    TaskHandle sessionLimitTask_;
    TaskHandle preparationTask_;
    TaskHandle finalTask_;
    TaskHandle prewarmTask_;
};

// 16-bit little-endian samples to floats scaled by 1/32768; a trailing odd byte is ignored.
std::vector<float> floatSamples(std::span<std::uint8_t const> pcm16);

// What the engine hears of a partial pass's copy: none when it is quiet or too steady to hold speech, else the samples
// raised by the recognition gain.
std::optional<std::vector<float>> parakeetPartialSamples(std::span<std::uint8_t const> pcm16);

} // namespace lumora
