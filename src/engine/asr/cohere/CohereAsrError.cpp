/*
 * Builds the recogniser's errors: each factory pairs one kind with its fixed prefix and hands
 * both, with the caller's message, to the private constructor.
 */
#include "engine/asr/cohere/CohereAsrError.hpp"

namespace velquor {

// The base is initialised before the members, so the prefixed text is built while message is still
// whole; only then is it moved into message_.
CohereAsrError::CohereAsrError(Kind kind, char const* prefix, std::string message)
    : std::runtime_error(prefix + message)
    , kind_(kind)
    , message_(std::move(message))
{
}

CohereAsrError CohereAsrError::modelNotFound(std::string message)
{
    return { Kind::modelNotFound, "Model not found: ", std::move(message) };
}

CohereAsrError CohereAsrError::encodingFailed(std::string message)
{
    return { Kind::encodingFailed, "Encoding failed: ", std::move(message) };
}

CohereAsrError CohereAsrError::decodingFailed(std::string message)
{
    return { Kind::decodingFailed, "Decoding failed: ", std::move(message) };
}

CohereAsrError CohereAsrError::invalidInput(std::string message)
{
    return { Kind::invalidInput, "Invalid input: ", std::move(message) };
}

CohereAsrError CohereAsrError::generationFailed(std::string message)
{
    return { Kind::generationFailed, "Generation failed: ", std::move(message) };
}

} // namespace velquor
