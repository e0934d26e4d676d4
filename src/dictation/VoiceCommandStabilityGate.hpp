#pragma once

#include <optional>
#include <set>
#include <string>

namespace lumora {

// Keeps a voice command from running twice across partial results.
struct VoiceCommandStabilityGate {
    std::optional<std::string> pendingText; // the command text of the previous partial result
    std::set<std::string> executedTexts; // only grows during a dictation

    // True when `text` repeats the previous partial's command text and has not run yet in this dictation; `text`
    // becomes the pending one in every case.
    bool shouldExecute(std::string const& text);

    friend bool operator==(VoiceCommandStabilityGate const&, VoiceCommandStabilityGate const&) = default;
};

} // namespace lumora
