#pragma once

#include "runtime/ComponentError.hpp"

#include <filesystem>
#include <stdexcept>

namespace lumora {

// A meeting or dictation audio file that could not be created or opened; what() names the path in French.
class MeetingAudioFileWriterError : public std::runtime_error, public ComponentError {
public:
    enum class Kind { cannotCreate };

    static MeetingAudioFileWriterError cannotCreate(std::filesystem::path path);

    Kind kind() const { return kind_; }
    std::filesystem::path const& path() const { return path_; }

private:
    MeetingAudioFileWriterError(Kind kind, std::filesystem::path path, std::string const& description);

    Kind kind_;
    std::filesystem::path path_;
};

} // namespace lumora
