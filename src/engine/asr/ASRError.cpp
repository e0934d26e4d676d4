/*
 * Builds the recogniser's errors through one factory per case, each fixing the kind and the text
 * that what() returns. The constructor is private, so other code creates a fresh error through
 * these factories. The two cases caused by another exception keep that exception and also fold its
 * description into the message.
 */
#include "engine/asr/ASRError.hpp"

#include "runtime/Errors.hpp"

namespace velquor {
namespace {

// A null cause is allowed and reads as "unknown error".
std::string describedCause(std::exception_ptr const& underlying)
{
    return underlying ? lumora::describeException(underlying, "unknown error") : "unknown error";
}

} // namespace

ASRError::ASRError(
    Kind kind, std::string description, std::string detail, std::filesystem::path file, std::exception_ptr underlying)
    : std::runtime_error(description)
    , kind_(kind)
    , detail_(std::move(detail))
    , file_(std::move(file))
    , underlying_(std::move(underlying))
{
}

ASRError ASRError::processingFailed(std::string detail)
{
    // For the detail "x", what() ends in ": x" while detail() stays the bare "x".
    return { Kind::processingFailed, "ASR processing failed: " + detail, detail };
}

// The message serves unprefixed as both what() and detail().
ASRError ASRError::unsupportedPlatform(std::string message) { return { Kind::unsupportedPlatform, message, message }; }

ASRError ASRError::streamingConversionFailed(std::exception_ptr underlying)
{
    return { Kind::streamingConversionFailed, "Streaming audio conversion failed: " + describedCause(underlying), {},
        {}, underlying };
}

ASRError ASRError::fileAccessFailed(std::filesystem::path file, std::exception_ptr underlying)
{
    // The description is built before `file` is moved into the error, because a moved-from path no
    // longer reliably holds its text.
    auto description = "Failed to access audio file at " + file.string() + ": " + describedCause(underlying);
    return { Kind::fileAccessFailed, std::move(description), {}, std::move(file), underlying };
}

ASRError ASRError::encoderInstantiationFailed(std::string detail)
{
    return { Kind::encoderInstantiationFailed, "Encoder ANE program failed to instantiate: " + detail, detail };
}

ASRError ASRError::notInitialized()
{
    return { Kind::notInitialized, "AsrManager not initialized. Call initialize() first." };
}

ASRError ASRError::invalidAudioData()
{
    return { Kind::invalidAudioData, "Invalid audio data provided. Must be at least 300ms of 16kHz audio." };
}

ASRError ASRError::modelLoadFailed() { return { Kind::modelLoadFailed, "Failed to load Parakeet CoreML models." }; }

ASRError ASRError::modelCompilationFailed()
{
    return { Kind::modelCompilationFailed, "CoreML model compilation failed after recovery attempts." };
}

} // namespace velquor
