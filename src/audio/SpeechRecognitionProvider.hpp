#pragma once

#include "audio/DictationAudioFormat.hpp"
#include "audio/DictationAudioFrame.hpp"

#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace lumora {

// The outcome of one recognition session: success (the last text delivered is the transcript) or failure.
struct RecognitionOutcome {
    std::exception_ptr error; // null on success

    static RecognitionOutcome success() { return {}; }
    static RecognitionOutcome failure(std::exception_ptr error) { return { std::move(error) }; }
    bool succeeded() const { return error == nullptr; }
};

// The contract every speech engine meets. start, stop, cancel and appendPCM16 are called on the main actor;
// append on the capture thread, where it must only take a short lock of its own and hand the data over.
// The text handler receives the whole text so far (each call replaces the previous one) on the main actor; the end
// handler receives the outcome once per started session, never after cancel(), from any context.
class SpeechRecognitionProvider {
public:
    using TextHandler = std::function<void(std::string const& text)>;
    using EndHandler = std::function<void(RecognitionOutcome outcome)>;

    virtual ~SpeechRecognitionProvider() = default;

    virtual std::string const& identifier() const = 0;
    virtual bool finalizesAfterStop() const = 0;
    virtual DictationAudioFormats const& requiredAudioFormats() const = 0;
    // What the dictation session reports, in this recogniser's own error type, when the capture fails to start.
    virtual std::exception_ptr audioUnavailableError() const = 0;

    // Frames arriving with no active session are ignored.
    virtual void append(DictationAudioFrame const& frame) = 0;
    // Raw 16 kHz 16-bit mono bytes buffered during a cloud attempt.
    virtual void appendPCM16(PCMBytes const& bytes) = 0;
    virtual void start(std::string const& localeIdentifier, std::vector<std::string> const& contextualStrings,
        TextHandler onText, EndHandler onEnd)
        = 0;
    virtual void stop() = 0;
    virtual void cancel() = 0;
};

} // namespace lumora
