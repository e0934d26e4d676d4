#pragma once

#include "audio/SpeechRecognitionProvider.hpp"

namespace lumora {

// The cloud streaming recogniser, as far as routing needs it: no realtime session can be opened yet, so a start
// throws CloudSpeechRecognitionError(unavailable) and audio is dropped. Main actor only, but append().
class CloudSpeechRecognizer final : public SpeechRecognitionProvider {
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

private:
    std::string const identifier_ = "cloudStreaming";
    DictationAudioFormats const requiredAudioFormats_ { DictationAudioFormat::pcm24k };
};

} // namespace lumora
