/*
 * Builds the errors of the StyleTTS2 engine, each with a finished message and with its parts kept
 * in separate fields. A factory composes the message first and only then moves its arguments into
 * the fields, because a moved-from string would leave a hole in the text. The text fields are
 * shared between kinds, so what they hold depends on the kind.
 */
#include "engine/tts/styletts2/StyleTTS2Error.hpp"

#include "engine/tts/styletts2/StyleTTS2Constants.hpp"

#include <utility>

namespace velquor {

// The base class is initialised first and takes its text from `description` before the last
// initialiser moves it away.
StyleTTS2Error::StyleTTS2Error(Kind kind, std::string description)
    : std::runtime_error(description)
    , kind_(kind)
    , description_(std::move(description))
{
}

StyleTTS2Error StyleTTS2Error::modelFileNotFound(std::string name)
{
    StyleTTS2Error error(Kind::modelFileNotFound, "StyleTTS2 model file not found: " + name);
    error.subject_ = std::move(name);
    return error;
}

StyleTTS2Error StyleTTS2Error::corruptedModel(std::string name, std::string underlying)
{
    // The subject is the model's name and the detail is the cause.
    StyleTTS2Error error(Kind::corruptedModel, "StyleTTS2 model appears corrupted: " + name + " (" + underlying + ")");
    error.subject_ = std::move(name);
    error.detail_ = std::move(underlying);
    return error;
}

StyleTTS2Error StyleTTS2Error::downloadFailed(std::string message)
{
    StyleTTS2Error error(Kind::downloadFailed, "StyleTTS2 download failed: " + message);
    error.subject_ = std::move(message);
    return error;
}

StyleTTS2Error StyleTTS2Error::unsupportedReferenceAudio(std::string message)
{
    StyleTTS2Error error(Kind::unsupportedReferenceAudio, "StyleTTS2 reference audio could not be loaded: " + message);
    error.subject_ = std::move(message);
    return error;
}

StyleTTS2Error StyleTTS2Error::textTooLong(int tokenCount, int maxLength)
{
    // For 300 tokens and a limit of 256 the text reads "Text produced 300 tokens; StyleTTS2 max
    // bucket holds 256."
    StyleTTS2Error error(Kind::textTooLong,
        "Text produced " + std::to_string(tokenCount) + " tokens; StyleTTS2 max bucket holds "
            + std::to_string(maxLength) + ".");
    error.tokenCount_ = tokenCount;
    error.maxLength_ = maxLength;
    return error;
}

StyleTTS2Error StyleTTS2Error::noBucketAvailable(int tokenCount)
{
    auto const& buckets = StyleTTS2Constants::bucketTokenSizes;
    // The last bucket is the largest only while the table stays in ascending order; with 64, 128
    // and 256 it gives 256. The number goes into the message alone, not into the maximum length
    // field.
    int const largest = buckets.empty() ? 0 : buckets.back();
    StyleTTS2Error error(Kind::noBucketAvailable,
        "No StyleTTS2 token-axis bucket fits " + std::to_string(tokenCount)
            + " tokens (max bucket = " + std::to_string(largest) + ").");
    error.tokenCount_ = tokenCount;
    return error;
}

StyleTTS2Error StyleTTS2Error::phonemizationFailed(std::string message)
{
    StyleTTS2Error error(Kind::phonemizationFailed, "StyleTTS2 phonemization failed: " + message);
    error.subject_ = std::move(message);
    return error;
}

StyleTTS2Error StyleTTS2Error::inferenceFailed(std::string stage, std::string underlying)
{
    // Here the subject is the stage that failed, not a model name.
    StyleTTS2Error error(Kind::inferenceFailed, "StyleTTS2 " + stage + " inference failed: " + underlying);
    error.subject_ = std::move(stage);
    error.detail_ = std::move(underlying);
    return error;
}

StyleTTS2Error StyleTTS2Error::invalidTensorShape(std::string stage, std::string expected, std::string got)
{
    StyleTTS2Error error(Kind::invalidTensorShape,
        "StyleTTS2 " + stage + " tensor shape mismatch: expected " + expected + ", got " + got);
    // The one kind with three texts: stage, expected shape and actual shape, the last in a field
    // of its own.
    error.subject_ = std::move(stage);
    error.detail_ = std::move(expected);
    error.got_ = std::move(got);
    return error;
}

StyleTTS2Error StyleTTS2Error::notInitialized()
{
    // Sets the kind and description alone, as there are no arguments to keep.
    return { Kind::notInitialized, "StyleTTS2 manager has not been initialized. Call initialize() first." };
}

} // namespace velquor
