#pragma once

#include <optional>
#include <set>
#include <string>

namespace lumora {

// Keeps a voice command from running twice across partial results.
struct VoiceCommandStabilityGate {
    std::optional<std::string> pendingText;
    std::set<std::string> executedTexts;

    friend bool operator==(VoiceCommandStabilityGate const&, VoiceCommandStabilityGate const&) = default;
};

} // namespace lumora
