#pragma once

#include "runtime/ComponentError.hpp"

#include <stdexcept>
#include <string>

namespace velquor {

// The Cohere recogniser's error: `what()` is the case's fixed prefix followed by its message.
class CohereAsrError : public std::runtime_error, public lumora::ComponentError {
public:
    enum class Kind { modelNotFound, encodingFailed, decodingFailed, invalidInput, generationFailed };

    static CohereAsrError modelNotFound(std::string message); // "Model not found: "
    static CohereAsrError encodingFailed(std::string message); // "Encoding failed: "
    static CohereAsrError decodingFailed(std::string message); // "Decoding failed: "
    static CohereAsrError invalidInput(std::string message); // "Invalid input: "
    static CohereAsrError generationFailed(std::string message); // "Generation failed: "

    Kind kind() const noexcept { return kind_; }
    std::string const& message() const noexcept { return message_; }

private:
    CohereAsrError(Kind kind, char const* prefix, std::string message);

    Kind kind_;
    std::string message_;
};

} // namespace velquor
