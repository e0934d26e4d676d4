/*
 * Builds the errors the diarizer throws. Each factory pairs a kind with a fixed prefix, and the
 * constructor joins prefix and detail for what() while keeping the detail apart for message().
 */
#include "engine/diarization/sortformer/SortformerError.hpp"

namespace velquor {

// The base is initialized first, so the text is joined before message is moved into the member.
SortformerError::SortformerError(Kind kind, std::string const& prefix, std::string message)
    : std::runtime_error(prefix + message)
    , kind_(kind)
    , message_(std::move(message))
{
}

SortformerError SortformerError::modelLoadFailed(std::string message)
{
    // The braced return reaches the private constructor and compiles only while that constructor
    // is not explicit.
    return { Kind::modelLoadFailed, "Failed to load Sortformer model: ", std::move(message) };
}

SortformerError SortformerError::preprocessorFailed(std::string message)
{
    return { Kind::preprocessorFailed, "Preprocessor failed: ", std::move(message) };
}

SortformerError SortformerError::inferenceFailed(std::string message)
{
    return { Kind::inferenceFailed, "Inference failed: ", std::move(message) };
}

SortformerError SortformerError::invalidState(std::string message)
{
    return { Kind::invalidState, "Invalid state: ", std::move(message) };
}

SortformerError SortformerError::configurationError(std::string message)
{
    return { Kind::configurationError, "Configuration error: ", std::move(message) };
}

SortformerError SortformerError::insufficientChunkLength(std::string message)
{
    return { Kind::insufficientChunkLength, "Insufficient chunk length: ", std::move(message) };
}

SortformerError SortformerError::insufficientPredsLength(std::string message)
{
    return { Kind::insufficientPredsLength, "Insufficient preds length: ", std::move(message) };
}

SortformerError SortformerError::notInitialized()
{
    // The whole sentence goes in as the prefix, which leaves message() empty while what() still
    // has the text.
    return { Kind::notInitialized, "Sortformer diarizer not initialized. Call initialize() first.", {} };
}

SortformerError SortformerError::invalidAudioData()
{
    return { Kind::invalidAudioData, "Invalid audio data provided.", {} };
}

} // namespace velquor
