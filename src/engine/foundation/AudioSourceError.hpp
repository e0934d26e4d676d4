#pragma once

#include <stdexcept>
#include <string>

namespace velquor {

// A failure of the streaming conversion of an audio file into a sample file.
class AudioSourceError : public std::runtime_error {
public:
    enum class Kind { processingFailed };

    // "Processing failed: " + message.
    static AudioSourceError processingFailed(std::string message);

    Kind kind() const { return kind_; }
    std::string const& message() const { return message_; }

private:
    AudioSourceError(Kind kind, std::string message);

    Kind kind_;
    std::string message_;
};

} // namespace velquor
