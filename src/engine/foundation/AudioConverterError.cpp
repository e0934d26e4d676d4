/*
 * Builds the exceptions thrown for failed conversions, pairing a kind with its fixed English text.
 * The private constructor takes just those two, so the factories that carry more detail set the
 * extra field on the finished object before returning it.
 */
#include "engine/foundation/AudioConverterError.hpp"

namespace velquor {

AudioConverterError::AudioConverterError(Kind kind, std::string const& description)
    : std::runtime_error(description)
    , kind_(kind)
{
}

AudioConverterError AudioConverterError::conversionFailed(std::optional<std::string> underlying)
{
    // The text is built from a copy of `underlying` before the string is moved into the error.
    // Without a cause, what() ends in "Unknown error" while underlying() stays empty, so callers
    // can still tell the two cases apart.
    AudioConverterError error(
        Kind::conversionFailed, "Audio conversion failed: " + underlying.value_or("Unknown error"));
    error.underlying_ = std::move(underlying);
    return error;
}

AudioConverterError AudioConverterError::sampleBufferCopyFailed(std::int32_t status)
{
    AudioConverterError error(Kind::sampleBufferCopyFailed,
        "Failed to copy samples from CMSampleBuffer (status: " + std::to_string(status) + ")");
    error.status_ = status;
    return error;
}

AudioConverterError AudioConverterError::failedToCreateConverter()
{
    return { Kind::failedToCreateConverter, "Failed to create audio converter" };
}

AudioConverterError AudioConverterError::failedToCreateBuffer()
{
    return { Kind::failedToCreateBuffer, "Failed to create conversion buffer" };
}

AudioConverterError AudioConverterError::sampleBufferFormatMissing()
{
    return { Kind::sampleBufferFormatMissing, "Sample buffer is missing a valid audio format description." };
}

AudioConverterError AudioConverterError::failedToCreateSourceFormat()
{
    return { Kind::failedToCreateSourceFormat,
        "Failed to create a source audio format description for CMSampleBuffer." };
}

} // namespace velquor
