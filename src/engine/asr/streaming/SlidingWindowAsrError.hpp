#pragma once

#include "engine/foundation/AudioSource.hpp"
#include "runtime/ComponentError.hpp"

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velquor {

// "microphone" or "system".
std::string_view caseName(AudioSource source);

// The errors of the sliding-window recogniser and of the session over it. `what()` is the English description of
// each case; a wrapped error's own message follows the case's words.
class SlidingWindowAsrError : public std::runtime_error, public lumora::ComponentError {
public:
    enum class Kind {
        streamAlreadyExists,
        audioBufferProcessingFailed,
        audioConversionFailed,
        modelProcessingFailed,
        invalidConfiguration,
        modelsNotLoaded,
        bufferOverflow,
    };

    static SlidingWindowAsrError streamAlreadyExists(AudioSource source);
    static SlidingWindowAsrError audioBufferProcessingFailed(std::exception_ptr underlying);
    static SlidingWindowAsrError audioConversionFailed(std::exception_ptr underlying);
    static SlidingWindowAsrError modelProcessingFailed(std::exception_ptr underlying);
    static SlidingWindowAsrError invalidConfiguration(std::string message);
    static SlidingWindowAsrError modelsNotLoaded();
    static SlidingWindowAsrError bufferOverflow();

    Kind kind() const noexcept { return kind_; }
    std::string errorDescription() const { return what(); }
    AudioSource source() const noexcept { return source_; }
    std::exception_ptr underlying() const noexcept { return underlying_; }
    // The message of invalidConfiguration; empty for the other cases.
    std::string const& message() const noexcept { return message_; }

private:
    SlidingWindowAsrError(Kind kind, std::string description, AudioSource source = AudioSource::microphone,
        std::exception_ptr underlying = nullptr, std::string message = {});

    Kind kind_;
    AudioSource source_;
    std::exception_ptr underlying_;
    std::string message_;
};

} // namespace velquor
