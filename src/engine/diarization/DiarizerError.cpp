/*
 * Builds the diarizer's exceptions through named factories, since the constructor is private. The
 * runtime_error base holds the readable description, while the kind and the raw message stay in
 * separate fields that callers can branch on.
 */
#include "engine/diarization/DiarizerError.hpp"

namespace velquor {

DiarizerError DiarizerError::processingFailed(std::string message)
{
    // Elements of a braced list are evaluated left to right, so the description is joined from
    // message before message is moved. Swapping the two would join a moved-from string.
    return { Kind::processingFailed, "Processing failed: " + message, std::move(message) };
}

DiarizerError DiarizerError::notInitialized()
{
    return { Kind::notInitialized, "Diarization system not initialized. Call initialize() first." };
}

DiarizerError DiarizerError::modelDownloadFailed()
{
    return { Kind::modelDownloadFailed, "Failed to download required models." };
}

DiarizerError DiarizerError::modelCompilationFailed()
{
    return { Kind::modelCompilationFailed, "Failed to compile CoreML models." };
}

DiarizerError DiarizerError::embeddingExtractionFailed()
{
    return { Kind::embeddingExtractionFailed, "Failed to extract speaker embedding from audio." };
}

DiarizerError DiarizerError::invalidAudioData() { return { Kind::invalidAudioData, "Invalid audio data provided." }; }

DiarizerError DiarizerError::memoryAllocationFailed()
{
    return { Kind::memoryAllocationFailed, "Failed to allocate ANE-aligned memory." };
}

DiarizerError DiarizerError::invalidArrayBounds()
{
    return { Kind::invalidArrayBounds, "Array bounds exceeded for zero-copy view." };
}

DiarizerError::DiarizerError(Kind kind, std::string description, std::string message)
    : std::runtime_error(description)
    , kind_(kind)
    , message_(std::move(message))
{
}

} // namespace velquor
