/*
 * Passes a command text on its second consecutive sighting, then blocks it while executedTexts
 * still holds it.
 */
#include "dictation/VoiceCommandStabilityGate.hpp"

namespace lumora {

bool VoiceCommandStabilityGate::shouldExecute(std::string const& text)
{
    bool const confirmed = !executedTexts.contains(text) && pendingText == text;
    if (confirmed) {
        executedTexts.insert(text);
    }
    pendingText = text;
    return confirmed;
}

} // namespace lumora
