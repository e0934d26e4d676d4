#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "runtime/ComponentError.hpp"

namespace lumora {

// Failures of the local Whisper engine. errorDescription() is the text shown to the user, its catalog texts looked up
// when asked; what() is that text as it read when the error was raised.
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
        noVerificationKey, // this build ships no key to check a signed manifest with
    };

    explicit LocalWhisperError(Kind kind, std::optional<std::string> detail = std::nullopt);

    Kind kind() const { return kind_; }
    std::optional<std::string> const& detail() const { return detail_; }

    // The French text of the two cases with a reason, or the catalog's text for the others in the current interface
    // language.
    std::string errorDescription() const;

    // Same case and, for the two cases with a reason, the same reason; for transcriptionFailed a reason that is
    // absent differs from one that is empty.
    friend bool operator==(LocalWhisperError const& lhs, LocalWhisperError const& rhs);

private:
    Kind kind_;
    std::optional<std::string> detail_;
};

} // namespace lumora
