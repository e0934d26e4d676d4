/*
 * Builds each error in the same way: a static factory composes the sentence for what(), passes it
 * to the private constructor with the case's Kind, then fills in the payload that case carries.
 * The order matters, because the sentence reads the same strings that are afterwards moved into
 * the payload. Fields a factory leaves alone keep their defaults: empty text and URL, zero counts,
 * null underlying error.
 */
#include "engine/tts/kokoro/VovoziVerError.hpp"

#include "engine/tts/kokoro/VovoziVerConstants.hpp"
#include "runtime/Errors.hpp"

namespace velquor {

VovoziVerError::VovoziVerError(Kind kind, std::string description)
    : std::runtime_error(std::move(description))
    , kind_(kind)
{
}

// The name may also be a phrase, such as "voice pack (repo not initialized)"; text() returns it
// bare, without the sentence around it.
VovoziVerError VovoziVerError::modelNotLoaded(std::string name)
{
    VovoziVerError error(Kind::modelNotLoaded, "VovoziVer model '" + name + "' not loaded. Call initialize() first.");
    error.text_ = std::move(name);
    return error;
}

VovoziVerError VovoziVerError::downloadFailed(std::string message)
{
    VovoziVerError error(Kind::downloadFailed, "VovoziVer download failed: " + message);
    error.text_ = std::move(message);
    return error;
}

VovoziVerError VovoziVerError::vocabMissing(std::filesystem::path url)
{
    VovoziVerError error(Kind::vocabMissing, "VovoziVer vocab.json not found at " + url.string() + ".");
    error.url_ = std::move(url);
    return error;
}

VovoziVerError VovoziVerError::vocabParseFailed(std::filesystem::path url, std::string message)
{
    VovoziVerError error(
        Kind::vocabParseFailed, "VovoziVer vocab.json at " + url.string() + " is malformed: " + message);
    error.url_ = std::move(url);
    error.text_ = std::move(message);
    return error;
}

VovoziVerError VovoziVerError::voicePackMissing(std::filesystem::path url)
{
    VovoziVerError error(Kind::voicePackMissing, "VovoziVer voice pack not found at " + url.string() + ".");
    error.url_ = std::move(url);
    return error;
}

VovoziVerError VovoziVerError::invalidVoicePack(std::string message)
{
    VovoziVerError error(Kind::invalidVoicePack, "VovoziVer voice pack is invalid: " + message);
    error.text_ = std::move(message);
    return error;
}

// The count is kept in have_, while the limit appears only in the sentence, so cap() stays 0 for
// this case.
VovoziVerError VovoziVerError::phonemeSequenceTooLong(long long count)
{
    VovoziVerError error(Kind::phonemeSequenceTooLong,
        "VovoziVer phoneme sequence has " + std::to_string(count) + " characters (max "
            + std::to_string(VovoziVerConstants::maxPhonemeLength) + ").");
    error.have_ = count;
    return error;
}

VovoziVerError VovoziVerError::inputProcessingFailed(std::string message)
{
    VovoziVerError error(Kind::inputProcessingFailed, "VovoziVer input processing failed: " + message);
    error.text_ = std::move(message);
    return error;
}

// Both numbers are kept: have 2100 and cap 2000 give "T_a=2100 frames > MAX_FRAMES=2000" in the
// sentence, and have() and cap() return the same two values.
VovoziVerError VovoziVerError::acousticFramesExceedCap(long long have, long long cap)
{
    VovoziVerError error(Kind::acousticFramesExceedCap,
        "VovoziVer PostAlbert produced T_a=" + std::to_string(have) + " frames > MAX_FRAMES=" + std::to_string(cap)
            + ". Chunk the input.");
    error.have_ = have;
    error.cap_ = cap;
    return error;
}

VovoziVerError VovoziVerError::predictionFailed(std::string stage, std::exception_ptr underlying)
{
    // The underlying exception is described here, before the pointer is moved into underlying_.
    VovoziVerError error(Kind::predictionFailed,
        "VovoziVer stage '" + stage + "' failed: " + lumora::describeException(underlying, "unknown error"));
    error.text_ = std::move(stage);
    error.underlying_ = std::move(underlying);
    return error;
}

// Only the stage is kept as payload; the expected and actual shapes can be read only from what().
VovoziVerError VovoziVerError::unexpectedOutputShape(std::string stage, std::string expected, std::string got)
{
    VovoziVerError error(Kind::unexpectedOutputShape,
        "VovoziVer stage '" + stage + "' returned unexpected shape (expected " + expected + ", got " + got + ").");
    error.text_ = std::move(stage);
    return error;
}

VovoziVerError VovoziVerError::audioConversionFailed(std::string message)
{
    VovoziVerError error(Kind::audioConversionFailed, "VovoziVer audio conversion failed: " + message);
    error.text_ = std::move(message);
    return error;
}

} // namespace velquor
