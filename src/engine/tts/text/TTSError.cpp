/*
 * Turns an error case and its text into the sentence that BasicTtsError passes to
 * std::runtime_error as its `what()`.
 */
#include "engine/tts/text/TTSError.hpp"

namespace velquor {

std::string ttsErrorDescription(TtsErrorKind kind, std::string const& text)
{
    switch (kind) {
    case TtsErrorKind::downloadFailed:
        return "Download failed: " + text;
    case TtsErrorKind::corruptedModel:
        return "Model " + text + " is corrupted";
    case TtsErrorKind::modelNotFound:
        return "Model " + text + " not found";
    // Leaves the switch, so that a value outside the enumerators gets a description too.
    case TtsErrorKind::processingFailed:
        break;
    }
    return "Processing failed: " + text;
}

} // namespace velquor
