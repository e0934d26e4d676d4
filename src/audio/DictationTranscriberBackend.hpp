#pragma once

#include "audio/ModernSpeechBackend.hpp"
#include "platform/audio/AudioConverter.hpp"
#include "platform/speech/ModernSpeechFramework.hpp"

#include <mutex>
#include <optional>
#include <thread>

namespace lumora {

// The modern backend over the newer speech framework's dictation transcriber. Its session runs on a thread the
// backend owns: it chooses the equivalent supported locale, installs the assets, learns the analyzer's audio format,
// flushes the audio queued meanwhile (at most 256 buffers) and reports cumulative text from volatile and final
// results. Contextual strings are accepted and not used. start never throws; failures come through the end handler.
//
// A finish while the session is still preparing keeps the queued audio: it is flushed into the analyzer's input once
// the format is known, and the analyzer is then finalised, so that audio is transcribed rather than lost.
class DictationTranscriberBackend final : public ModernSpeechBackend {
public:
    static constexpr std::size_t maximumPendingBuffers = 256;

    DictationTranscriberBackend(speech::ModernSpeechFramework& framework, std::string localeIdentifier);
    ~DictationTranscriberBackend() override;

    DictationTranscriberBackend(DictationTranscriberBackend const&) = delete;
    DictationTranscriberBackend& operator=(DictationTranscriberBackend const&) = delete;

    void start(std::vector<std::string> const& contextualStrings, TextHandler onText, EndHandler onEnd) override;
    void append(std::shared_ptr<audio::AudioPCMBuffer const> buffer) override;
    void finish() override;
    void cancel() override;
    bool hasDeliveredAudio() const override;

    struct Intake; // the state shared with the session thread

private:
    speech::ModernSpeechFramework& framework_;
    std::string const locale_;
    std::shared_ptr<Intake> intake_;
    std::jthread session_; // main actor only
};

} // namespace lumora
