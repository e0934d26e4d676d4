#pragma once

#include "audio/SpeechRecognitionProvider.hpp"
#include "recognizers/local/VelquorParakeetEngine.hpp"

namespace lumora {

// The local Parakeet recogniser, as far as routing needs it: its engine is never ready, audio is dropped, and a
// start throws ParakeetError(notReady) without touching the capture.
class ParakeetSpeechRecognizer final : public SpeechRecognitionProvider {
public:
    std::string const& identifier() const override { return identifier_; }
    bool finalizesAfterStop() const override { return true; }
    DictationAudioFormats const& requiredAudioFormats() const override { return requiredAudioFormats_; }
    std::exception_ptr audioUnavailableError() const override;

    void append(DictationAudioFrame const&) override { }
    void appendPCM16(PCMBytes const&) override { }
    void start(std::string const& localeIdentifier, std::vector<std::string> const& contextualStrings,
        TextHandler onText, EndHandler onEnd) override;
    void stop() override { }
    void cancel() override { }

    VelquorParakeetEngine const& engine() const { return engine_; }
    // Prepares an engine whose models are present; the engine here never loads, so there is nothing to prepare.
    void prewarm() { }

private:
    std::string const identifier_ = "localParakeet";
    DictationAudioFormats const requiredAudioFormats_;
    VelquorParakeetEngine engine_;
};

} // namespace lumora
