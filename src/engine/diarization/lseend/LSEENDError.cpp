/*
 * Builds the errors of the diarizer and its model: each factory fixes a kind and passes its text
 * to the one private constructor.
 */
#include "engine/diarization/lseend/LSEENDError.hpp"

namespace velquor {

// The base class is built first, so it reads the message before the move empties it. An empty
// message gives what() the fallback text while message() stays empty.
LSEENDError::LSEENDError(Kind kind, std::string message)
    : std::runtime_error(message.empty() ? std::string("LS-EEND model is not initialized") : message)
    , kind_(kind)
    , message_(std::move(message))
{
}

LSEENDError LSEENDError::initializationFailed(std::string message)
{
    return LSEENDError(Kind::initializationFailed, std::move(message));
}

LSEENDError LSEENDError::inferenceFailed(std::string message)
{
    return LSEENDError(Kind::inferenceFailed, std::move(message));
}

LSEENDError LSEENDError::invalidInputSize(std::string message)
{
    return LSEENDError(Kind::invalidInputSize, std::move(message));
}

LSEENDError LSEENDError::notInitialized() { return LSEENDError(Kind::notInitialized, {}); }

LSEENDError LSEENDError::invalidAudioData()
{
    return LSEENDError(Kind::invalidAudioData, "Invalid audio data provided.");
}

} // namespace velquor
