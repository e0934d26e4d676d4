#pragma once

#include <stdexcept>
#include <string>

namespace velquor {

// A failure of the LS-EEND diarizer or of its model; the message is the payload.
class LSEENDError : public std::runtime_error {
public:
    enum class Kind { initializationFailed, inferenceFailed, invalidInputSize, notInitialized, invalidAudioData };

    static LSEENDError initializationFailed(std::string message);
    static LSEENDError inferenceFailed(std::string message);
    static LSEENDError invalidInputSize(std::string message);
    static LSEENDError notInitialized();
    // A sample that is not finite, which would poison the running mean for the rest of the stream.
    static LSEENDError invalidAudioData();

    Kind kind() const { return kind_; }
    // Empty for notInitialized.
    std::string const& message() const { return message_; }

private:
    LSEENDError(Kind kind, std::string message);

    Kind kind_;
    std::string message_;
};

} // namespace velquor
