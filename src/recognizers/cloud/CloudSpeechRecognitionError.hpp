#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "runtime/ComponentError.hpp"

namespace lumora {

// Failures of the cloud recogniser; what() is the text shown to the user.
class CloudSpeechRecognitionError : public std::runtime_error, public ComponentError {
public:
    enum class Kind {
        rejected, // the grant was refused: status, code and message
        consentRequired,
        unauthenticated,
        unavailable,
        invalidSession,
        conversionFailed,
        noSpeechDetected,
        audioBufferOverflow,
        sessionEnded,
    };

    explicit CloudSpeechRecognitionError(Kind kind);
    static CloudSpeechRecognitionError rejected(std::int64_t status, std::string code, std::string message);

    Kind kind() const { return kind_; }
    std::int64_t status() const { return status_; }
    std::string const& code() const { return code_; }
    std::string const& message() const { return message_; }

private:
    CloudSpeechRecognitionError(
        Kind kind, std::string description, std::int64_t status, std::string code, std::string message);

    Kind kind_;
    std::int64_t status_ = 0;
    std::string code_;
    std::string message_;
};

} // namespace lumora
