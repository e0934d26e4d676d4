#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "runtime/ComponentError.hpp"

namespace lumora {

// Why an imported file gave no audio to transcribe; what() is the French description shown to the user.
class AudioFileDecodingError : public std::runtime_error, public ComponentError {
public:
    enum class Kind { decodingFailed, unreadableFile, noAudioTrack, emptyAudio };

    // Reading stopped before the end; `detail` is the decoder's reason, when it gave one.
    static AudioFileDecodingError decodingFailed(std::optional<std::string> detail);
    static AudioFileDecodingError unreadableFile();
    static AudioFileDecodingError noAudioTrack();
    static AudioFileDecodingError emptyAudio();

    Kind kind() const { return kind_; }
    std::optional<std::string> const& detail() const { return detail_; }

    friend bool operator==(AudioFileDecodingError const& a, AudioFileDecodingError const& b)
    {
        return a.kind_ == b.kind_ && a.detail_ == b.detail_;
    }

private:
    AudioFileDecodingError(Kind kind, std::string const& description, std::optional<std::string> detail);

    Kind kind_;
    std::optional<std::string> detail_;
};

} // namespace lumora
