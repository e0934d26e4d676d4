#pragma once

#include <stdexcept>
#include <string>

#include "runtime/ComponentError.hpp"

namespace lumora {

// Errors of the two system speech recognisers and of the dictation session's start checks.
class SpeechRecognitionError : public std::runtime_error, public ComponentError {
public:
    enum class Kind { microphoneDenied, speechDenied, unavailable, finalizationTimedOut };

    explicit SpeechRecognitionError(Kind kind, std::string context = {});

    Kind kind() const { return kind_; }
    std::string const& context() const { return context_; }
    // "error.speech.microphoneDenied", "error.speech.speechDenied", "error.speech.unavailable" or
    // "error.speech.finalizationTimedOut"; what() is its text in the interface language.
    std::string catalogKey() const;

private:
    Kind kind_;
    std::string context_;
};

} // namespace lumora
