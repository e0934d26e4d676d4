#pragma once

#include <optional>
#include <string>

namespace lumora {

// The outcome of one Whisper run.
struct LocalWhisperTranscriptionResult {
    std::string text; // cleaned, never empty
    std::optional<std::string> detectedLanguage; // as the runtime reported it on its standard error

    friend bool operator==(LocalWhisperTranscriptionResult const&, LocalWhisperTranscriptionResult const&) = default;
};

} // namespace lumora
