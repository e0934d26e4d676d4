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

// One error type per `Tag`, all with the shared cases; `what()` is the case's description.
template <typename Tag>
class BasicTtsError : public std::runtime_error, public lumora::ComponentError {
public:
    using Kind = TtsErrorKind;

    static BasicTtsError downloadFailed(std::string message) { return { Kind::downloadFailed, std::move(message) }; }
    static BasicTtsError corruptedModel(std::string name) { return { Kind::corruptedModel, std::move(name) }; }
    static BasicTtsError modelNotFound(std::string name) { return { Kind::modelNotFound, std::move(name) }; }
    static BasicTtsError processingFailed(std::string message)
    {
        return { Kind::processingFailed, std::move(message) };
    }

    Kind kind() const noexcept { return kind_; }
    // The message or model name the case carries.
    std::string const& text() const noexcept { return text_; }

private:
    BasicTtsError(Kind kind, std::string text)
        : std::runtime_error(ttsErrorDescription(kind, text))
        , kind_(kind)
        , text_(std::move(text))
    {
    }

    Kind kind_;
    std::string text_;
};

struct TtsFrontEndErrorTag { };

// The error of the synthesis text front end, shared by the synthesisers.
using TTSError = BasicTtsError<TtsFrontEndErrorTag>;

} // namespace velquor
