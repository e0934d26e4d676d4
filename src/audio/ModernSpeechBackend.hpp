#pragma once

#include "audio/SpeechRecognitionProvider.hpp"
#include "platform/audio/AudioPCMBuffer.hpp"

#include <memory>
#include <string>
#include <vector>

namespace lumora {

// The recognition work of one dictation for the modern recogniser; a backend serves exactly one session.
// start, finish and cancel run on the main actor; append on the capture thread. The handlers may be called from any
// thread: text any number of times (the whole text so far), the end at most once.
class ModernSpeechBackend {
public:
    using TextHandler = SpeechRecognitionProvider::TextHandler;
    using EndHandler = SpeechRecognitionProvider::EndHandler;

    virtual ~ModernSpeechBackend() = default;

    virtual void start(std::vector<std::string> const& contextualStrings, TextHandler onText, EndHandler onEnd) = 0;
    // One capture buffer in whatever format the capture delivers.
    virtual void append(std::shared_ptr<audio::AudioPCMBuffer const> buffer) = 0;
    // The audio has ended: finalise and report the end.
    virtual void finish() = 0;
    // Stop everything; nothing reported afterwards matters.
    virtual void cancel() = 0;
    // Whether the analyzer has transcribed the audio: it reached the analyzer and results came back (false while the
    // backend is still preparing, and while audio flushed late awaits its first result).
    virtual bool hasDeliveredAudio() const = 0;
};

} // namespace lumora
