#pragma once

#include "runtime/ComponentError.hpp"

#include <stdexcept>
#include <string>

namespace velquor {

// The cases that the synthesis front end's error and the PocketTTS error share, each carrying one text.
enum class TtsErrorKind {
    downloadFailed,
    corruptedModel,
    modelNotFound,
    processingFailed,
};

// "Download failed: " + text, "Model " + text + " is corrupted", "Model " + text + " not found", "Processing failed: "
// + text.
std::string ttsErrorDescription(TtsErrorKind kind, std::string const& text);

// The error of the synthesis text front end, shared by the synthesisers. `what()` is the case's description.
class TTSError : public std::runtime_error, public lumora::ComponentError {
public:
    using Kind = TtsErrorKind;

    static TTSError downloadFailed(std::string message) { return { Kind::downloadFailed, std::move(message) }; }
    static TTSError corruptedModel(std::string name) { return { Kind::corruptedModel, std::move(name) }; }
    static TTSError modelNotFound(std::string name) { return { Kind::modelNotFound, std::move(name) }; }
    static TTSError processingFailed(std::string message) { return { Kind::processingFailed, std::move(message) }; }

    Kind kind() const noexcept { return kind_; }
    // The message or model name the case carries.
    std::string const& text() const noexcept { return text_; }

private:
    TTSError(Kind kind, std::string text)
        : std::runtime_error(ttsErrorDescription(kind, text))
        , kind_(kind)
        , text_(std::move(text))
    {
    }

    Kind kind_;
    std::string text_;
};

} // namespace velquor
