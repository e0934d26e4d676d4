#pragma once

#include <exception>
#include <string>

namespace velquor {

// Why an AudioStream could not be made. It has no texts of its own: what() is the generic description of an error
// case, as for any error without one.
class AudioStreamError : public std::exception {
public:
    enum class Kind { bufferTooSmall, invalidChunkSkip, invalidChunkDuration };

    explicit AudioStreamError(Kind kind);

    Kind kind() const noexcept { return kind_; }
    char const* what() const noexcept override { return description_.c_str(); }

private:
    Kind kind_;
    std::string description_;
};

} // namespace velquor
