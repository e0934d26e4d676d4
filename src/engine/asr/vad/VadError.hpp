#pragma once

#include "runtime/ComponentError.hpp"

#include <stdexcept>
#include <string>

namespace velquor {

// The voice activity detector's error. `what()` gives the English description of each case.
class VadError : public std::runtime_error, public lumora::ComponentError {
public:
    enum class Kind { modelProcessingFailed, notInitialized, modelLoadingFailed };

    // "Model processing failed: " followed by the message.
    static VadError modelProcessingFailed(std::string message);
    // "VAD system not initialized".
    static VadError notInitialized();
    // "Failed to load VAD model".
    static VadError modelLoadingFailed();

    Kind kind() const noexcept { return kind_; }
    // The message of modelProcessingFailed, else empty.
    std::string const& message() const noexcept { return message_; }

private:
    VadError(Kind kind, std::string description, std::string message = {});

    Kind kind_;
    std::string message_;
};

} // namespace velquor
