#pragma once

#include <cstdint>
#include <exception>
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
        serviceUnavailable, // the backend answered the grant with a server error
        serviceError, // the realtime service reported an error of its own
        transcriptionFailed, // the service could not transcribe the speech
        connectionLost, // the realtime connection failed or was refused
        serviceUnresponsive, // the service stopped answering
    };

    explicit CloudSpeechRecognitionError(Kind kind);
    static CloudSpeechRecognitionError rejected(std::int64_t status, std::string code, std::string message);
    // A failure of the socket or the task machinery as the user is told of it: a refused upgrade for want of a valid
    // credential is `unauthenticated`, any other socket or timing failure `connectionLost`; the recogniser's own
    // errors and a cancellation come back unchanged.
    static std::exception_ptr fromFailure(std::exception_ptr failure);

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
