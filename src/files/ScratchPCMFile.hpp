#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "audio/DictationAudioFrame.hpp"

namespace lumora {

// A decoded file's PCM kept on disk while it is transcribed: an owner-only file of its own in `folder`, removed when
// this goes. One thread at a time.
class ScratchPCMFile {
public:
    // Throws files::FileError when the file cannot be made.
    explicit ScratchPCMFile(std::filesystem::path const& folder);
    ~ScratchPCMFile();
    ScratchPCMFile(ScratchPCMFile const&) = delete;
    ScratchPCMFile& operator=(ScratchPCMFile const&) = delete;

    // Throws files::FileError when the disk refuses the bytes.
    void append(std::span<std::uint8_t const> bytes);
    // The bytes [from, to) of what was appended (clamped to it).
    PCMBytes read(std::uint64_t from, std::uint64_t to) const;
    std::uint64_t size() const { return size_; }
    std::filesystem::path const& path() const { return path_; }

private:
    std::filesystem::path path_;
    int descriptor_ = -1;
    std::uint64_t size_ = 0;
};

} // namespace lumora
