#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "audio/SpeechRecognitionProvider.hpp"

namespace lumora::test {

// A recogniser whose session the test drives: it keeps the handlers of the last start so the test can deliver
// partial results and the end, records every call, and can refuse to start. Main actor only.
class ScriptedRecognizer final : public SpeechRecognitionProvider {
public:
    explicit ScriptedRecognizer(std::string identifier = "scripted", bool finalizesAfterStop = true)
        : identifier_(std::move(identifier))
        , finalizesAfterStop_(finalizesAfterStop)
    {
    }

    std::string const& identifier() const override { return identifier_; }
    bool finalizesAfterStop() const override { return finalizesAfterStop_; }
    DictationAudioFormats const& requiredAudioFormats() const override { return formats_; }
    std::exception_ptr audioUnavailableError() const override
    {
        return std::make_exception_ptr(std::runtime_error("Microphone indisponible (reconnaissance scriptée)."));
    }

    void append(DictationAudioFrame const& frame) override { appendedBytes += frame.pcm16k.size(); }
    void appendPCM16(PCMBytes const& bytes) override
    {
        handedOver.insert(handedOver.end(), bytes.begin(), bytes.end());
    }
    void start(std::string const& localeIdentifier, std::vector<std::string> const& contextualStrings,
        TextHandler onText, EndHandler onEnd) override
    {
        ++starts;
        if (startError) {
            std::rethrow_exception(startError);
        }
        startedLocale = localeIdentifier;
        startedHints = contextualStrings;
        onText_ = std::move(onText);
        onEnd_ = std::move(onEnd);
    }
    void stop() override { ++stops; }
    void cancel() override { ++cancels; }

    // What the recogniser would deliver; handlers of a session that was never started do nothing.
    void deliverPartial(std::string const& text) const
    {
        if (onText_) {
            onText_(text);
        }
    }
    void deliverEnd(RecognitionOutcome outcome = RecognitionOutcome::success()) const
    {
        if (onEnd_) {
            onEnd_(std::move(outcome));
        }
    }
    // The handlers of the last session, for delivering them late (after a newer session started).
    TextHandler textHandler() const { return onText_; }
    EndHandler endHandler() const { return onEnd_; }

    std::exception_ptr startError; // thrown by the next starts when set
    int starts = 0;
    int stops = 0;
    int cancels = 0;
    std::size_t appendedBytes = 0;
    PCMBytes handedOver;
    std::string startedLocale;
    std::vector<std::string> startedHints;

private:
    std::string identifier_;
    bool finalizesAfterStop_;
    DictationAudioFormats formats_;
    TextHandler onText_;
    EndHandler onEnd_;
};

} // namespace lumora::test
