/*
 * Builds the detector's errors: the base class keeps the full description for what(), and the bare
 * message is stored apart, passed only by modelProcessingFailed and left empty by the other two.
 */
#include "engine/asr/vad/VadError.hpp"

namespace velquor {

VadError::VadError(Kind kind, std::string description, std::string message)
    : std::runtime_error(description)
    , kind_(kind)
    , message_(std::move(message))
{
}

VadError VadError::modelProcessingFailed(std::string message)
{
    return { Kind::modelProcessingFailed, "Model processing failed: " + message, message };
}

VadError VadError::notInitialized() { return { Kind::notInitialized, "VAD system not initialized" }; }

VadError VadError::modelLoadingFailed() { return { Kind::modelLoadingFailed, "Failed to load VAD model" }; }

} // namespace velquor
