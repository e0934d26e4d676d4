#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "runtime/ComponentError.hpp"

namespace lumora {

// Failures of the local Whisper engine; what() is the text shown to the user.
class LocalWhisperError : public std::runtime_error, public ComponentError {
public:
    enum class Kind {
        runtimeUnavailable, // with its reason
        transcriptionFailed, // with the runtime's reason when known
        notInstalled,
        invalidManifest,
        invalidSignature,
        insecureURL,
        invalidArtifact,
        downloadFailed,
        audioInputUnavailable,
        noAudioCaptured,
        runtimeTimedOut,
    };

    explicit LocalWhisperError(Kind kind, std::optional<std::string> detail = std::nullopt);

    Kind kind() const { return kind_; }
    std::optional<std::string> const& detail() const { return detail_; }

private:
    Kind kind_;
    std::optional<std::string> detail_;
};

} // namespace lumora
