/*
 * Builds errors whose message is a fixed prefix for the kind followed by the caller's text, while
 * keeping that text separately as the payload.
 */
#include "engine/diarization/offline/OfflineDiarizationError.hpp"

#include <utility>

namespace velquor {

OfflineDiarizationError OfflineDiarizationError::modelNotLoaded(std::string model)
{
    return { Kind::modelNotLoaded, "Model not loaded: ", std::move(model) };
}

OfflineDiarizationError OfflineDiarizationError::invalidConfiguration(std::string message)
{
    return { Kind::invalidConfiguration, "Invalid configuration: ", std::move(message) };
}

OfflineDiarizationError OfflineDiarizationError::invalidBatchSize(std::string message)
{
    return { Kind::invalidBatchSize, "Invalid batch size: ", std::move(message) };
}

OfflineDiarizationError OfflineDiarizationError::processingFailed(std::string message)
{
    return { Kind::processingFailed, "Processing failed: ", std::move(message) };
}

OfflineDiarizationError OfflineDiarizationError::exportFailed(std::string message)
{
    return { Kind::exportFailed, "Failed to export data: ", std::move(message) };
}

OfflineDiarizationError OfflineDiarizationError::noSpeechDetected()
{
    // The prefix is the whole message here, since the payload is empty.
    return { Kind::noSpeechDetected, "No speech detected in audio", {} };
}

// The base class is initialized first, so the message is joined from payload before payload is
// moved into its member. exportFailed("disk full") reads "Failed to export data: disk full" and
// keeps "disk full" as payload.
OfflineDiarizationError::OfflineDiarizationError(Kind kind, std::string const& prefix, std::string payload)
    : std::runtime_error(prefix + payload)
    , kind_(kind)
    , payload_(std::move(payload))
{
}

} // namespace velquor
