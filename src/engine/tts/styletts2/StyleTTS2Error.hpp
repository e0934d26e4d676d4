#pragma once

#include "runtime/ComponentError.hpp"

#include <stdexcept>
#include <string>

namespace velquor {

// The one error of the StyleTTS2 family; what() is the description a caller may show.
class StyleTTS2Error : public std::runtime_error, public lumora::ComponentError {
public:
    enum class Kind {
        modelFileNotFound,
        corruptedModel,
        downloadFailed,
        unsupportedReferenceAudio,
        textTooLong,
        noBucketAvailable,
        phonemizationFailed,
        inferenceFailed,
        invalidTensorShape,
        notInitialized,
    };

    static StyleTTS2Error modelFileNotFound(std::string name);
    static StyleTTS2Error corruptedModel(std::string name, std::string underlying);
    static StyleTTS2Error downloadFailed(std::string message);
    static StyleTTS2Error unsupportedReferenceAudio(std::string message);
    static StyleTTS2Error textTooLong(int tokenCount, int maxLength);
    static StyleTTS2Error noBucketAvailable(int tokenCount);
    static StyleTTS2Error phonemizationFailed(std::string message);
    static StyleTTS2Error inferenceFailed(std::string stage, std::string underlying);
    static StyleTTS2Error invalidTensorShape(std::string stage, std::string expected, std::string got);
    static StyleTTS2Error notInitialized();

    Kind kind() const { return kind_; }
    // The file name, message or stage of the cases that carry one.
    std::string const& subject() const { return subject_; }
    // The underlying text (corruptedModel, inferenceFailed) or the expected shape (invalidTensorShape).
    std::string const& detail() const { return detail_; }
    // The actual shape of invalidTensorShape.
    std::string const& got() const { return got_; }
    int tokenCount() const { return tokenCount_; }
    int maxLength() const { return maxLength_; }

    std::string const& errorDescription() const { return description_; }

private:
    StyleTTS2Error(Kind kind, std::string description);

    Kind kind_;
    std::string description_;
    std::string subject_;
    std::string detail_;
    std::string got_;
    int tokenCount_ = 0;
    int maxLength_ = 0;
};

} // namespace velquor
