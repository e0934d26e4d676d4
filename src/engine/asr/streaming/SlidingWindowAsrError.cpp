/*
 * Builds the errors of the sliding-window recogniser. Each factory sets the kind and the full
 * text, and the cases that wrap another exception both quote its message and keep the exception
 * itself, so a caller can show the text or rethrow the cause.
 */
#include "engine/asr/streaming/SlidingWindowAsrError.hpp"

#include "runtime/Errors.hpp"

namespace velquor {
namespace {

// A null pointer is allowed and reads as "unknown error".
std::string wrappedDescription(std::exception_ptr const& underlying)
{
    return underlying ? lumora::describeException(underlying, "unknown error") : "unknown error";
}

} // namespace

// A value other than system reads as "microphone".
std::string_view caseName(AudioSource source) { return source == AudioSource::system ? "system" : "microphone"; }

// The description becomes what(); the message is kept apart from it, without the leading words.
SlidingWindowAsrError::SlidingWindowAsrError(
    Kind kind, std::string description, AudioSource source, std::exception_ptr underlying, std::string message)
    : std::runtime_error(description)
    , kind_(kind)
    , source_(source)
    , underlying_(std::move(underlying))
    , message_(std::move(message))
{
}

SlidingWindowAsrError SlidingWindowAsrError::streamAlreadyExists(AudioSource source)
{
    return { Kind::streamAlreadyExists, "A stream already exists for source: " + std::string(caseName(source)),
        source };
}

SlidingWindowAsrError SlidingWindowAsrError::audioBufferProcessingFailed(std::exception_ptr underlying)
{
    // The source is a filler here, needed to reach the argument after it; it carries meaning for
    // streamAlreadyExists alone.
    return { Kind::audioBufferProcessingFailed, "Audio buffer processing failed: " + wrappedDescription(underlying),
        AudioSource::microphone, underlying };
}

SlidingWindowAsrError SlidingWindowAsrError::audioConversionFailed(std::exception_ptr underlying)
{
    return { Kind::audioConversionFailed, "Audio conversion failed: " + wrappedDescription(underlying),
        AudioSource::microphone, underlying };
}

SlidingWindowAsrError SlidingWindowAsrError::modelProcessingFailed(std::exception_ptr underlying)
{
    return { Kind::modelProcessingFailed, "Model processing failed: " + wrappedDescription(underlying),
        AudioSource::microphone, underlying };
}

SlidingWindowAsrError SlidingWindowAsrError::invalidConfiguration(std::string message)
{
    // The message goes in twice: behind the prefix for what(), and bare for message().
    return { Kind::invalidConfiguration, "Invalid configuration: " + message, AudioSource::microphone, nullptr,
        message };
}

SlidingWindowAsrError SlidingWindowAsrError::modelsNotLoaded()
{
    return { Kind::modelsNotLoaded, "ASR models have not been loaded" };
}

SlidingWindowAsrError SlidingWindowAsrError::bufferOverflow()
{
    return { Kind::bufferOverflow, "Audio buffer overflow occurred" };
}

} // namespace velquor
