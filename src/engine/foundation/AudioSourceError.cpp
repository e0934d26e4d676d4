/*
 * Builds the exception so that what() carries a fixed prefix while message() keeps the bare text.
 */
#include "engine/foundation/AudioSourceError.hpp"

namespace velquor {

AudioSourceError AudioSourceError::processingFailed(std::string message)
{
    return { Kind::processingFailed, std::move(message) };
}

// The base class is initialised first, so it reads `message` before the member takes it over by
// move.
AudioSourceError::AudioSourceError(Kind kind, std::string message)
    : std::runtime_error("Processing failed: " + message)
    , kind_(kind)
    , message_(std::move(message))
{
}

} // namespace velquor
