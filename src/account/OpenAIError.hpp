#pragma once

#include <exception>
#include <optional>
#include <string>

#include "runtime/ComponentError.hpp"

namespace lumora {

// Why the polishing service gave no text. what() is the description shown to the user as is.
class OpenAIError : public std::exception, public ComponentError {
public:
    enum class Kind {
        requestFailed, // the backend answered outside 2xx
        missingBackend, // no usable backend address
        unauthenticated, // no signed-in session
        invalidResponse, // not an HTTP reply, or an empty text
    };

    static OpenAIError requestFailed(int statusCode, std::optional<std::string> message);
    explicit OpenAIError(Kind kind);

    Kind kind() const noexcept { return kind_; }
    // The HTTP status of `requestFailed`, 0 otherwise.
    int statusCode() const noexcept { return statusCode_; }
    // The message of the backend's error body (`requestFailed` only).
    std::optional<std::string> const& message() const noexcept { return message_; }
    char const* what() const noexcept override { return description_.c_str(); }

private:
    OpenAIError(Kind kind, int statusCode, std::optional<std::string> message);

    Kind kind_;
    int statusCode_ = 0;
    std::optional<std::string> message_;
    std::string description_;
};

} // namespace lumora
