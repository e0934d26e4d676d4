#pragma once

#include "runtime/ComponentError.hpp"

#include <stdexcept>
#include <string>

namespace lumora {

// Why the system audio of a meeting could not start or stopped; what() is its French description.
class SystemAudioCaptureError : public std::runtime_error, public ComponentError {
public:
    enum class Kind { streamFailed, screenRecordingDenied, noCaptureableDisplay };

    // `message`: what the platform says, in French.
    static SystemAudioCaptureError streamFailed(std::string message);
    static SystemAudioCaptureError screenRecordingDenied();
    static SystemAudioCaptureError noCaptureableDisplay();

    Kind kind() const { return kind_; }
    std::string const& message() const { return message_; }

    friend bool operator==(SystemAudioCaptureError const& a, SystemAudioCaptureError const& b)
    {
        return a.kind_ == b.kind_ && a.message_ == b.message_;
    }

private:
    SystemAudioCaptureError(Kind kind, std::string message, std::string const& description);

    Kind kind_;
    std::string message_;
};

} // namespace lumora
