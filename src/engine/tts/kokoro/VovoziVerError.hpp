/*
 * Gives the synthesiser one exception type whose cases are told apart by kind() and not by
 * subclass. Outside code obtains a new one through the static factories, since the constructor
 * that takes a kind is private; this keeps kind, sentence and payload in step. A handler switches
 * on kind() first and then reads the accessors that belong to that case.
 */
#pragma once

#include "runtime/ComponentError.hpp"

#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace velquor {

// The Kokoro synthesiser's error; what() is the case's description, never empty.
class VovoziVerError : public std::runtime_error, public lumora::ComponentError {
public:
    // Each value has a factory of the same name below, so a new case needs both.
    enum class Kind {
        modelNotLoaded,
        downloadFailed,
        vocabMissing,
        vocabParseFailed,
        voicePackMissing,
        invalidVoicePack,
        phonemeSequenceTooLong,
        inputProcessingFailed,
        acousticFramesExceedCap,
        predictionFailed,
        unexpectedOutputShape,
        audioConversionFailed,
    };

    static VovoziVerError modelNotLoaded(std::string name);
    static VovoziVerError downloadFailed(std::string message);
    static VovoziVerError vocabMissing(std::filesystem::path url);
    static VovoziVerError vocabParseFailed(std::filesystem::path url, std::string message);
    static VovoziVerError voicePackMissing(std::filesystem::path url);
    static VovoziVerError invalidVoicePack(std::string message);
    static VovoziVerError phonemeSequenceTooLong(long long count);
    static VovoziVerError inputProcessingFailed(std::string message);
    static VovoziVerError acousticFramesExceedCap(long long have, long long cap);
    // Shows the underlying error's own description.
    static VovoziVerError predictionFailed(std::string stage, std::exception_ptr underlying);
    static VovoziVerError unexpectedOutputShape(std::string stage, std::string expected, std::string got);
    static VovoziVerError audioConversionFailed(std::string message);

    Kind kind() const noexcept { return kind_; }
    // The text payload (name, message or stage), the URL, and the counts, where the case has them.
    std::string const& text() const noexcept { return text_; }
    // Empty unless the case concerns a file: vocabMissing, vocabParseFailed and voicePackMissing
    // set it. Like the other reference accessors, it is valid only while the error object lives.
    std::filesystem::path const& url() const noexcept { return url_; }
    long long have() const noexcept { return have_; }
    long long cap() const noexcept { return cap_; }
    std::exception_ptr const& underlying() const noexcept { return underlying_; }

private:
    VovoziVerError(Kind kind, std::string description);

    Kind kind_;
    std::string text_;
    std::filesystem::path url_;
    // Zero for the cases that carry no counts, so read it only after checking kind().
    long long have_ = 0;
    long long cap_ = 0;
    std::exception_ptr underlying_;
};

} // namespace velquor
