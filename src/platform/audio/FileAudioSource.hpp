#pragma once

#include "platform/audio/AudioSource.hpp"

#include <filesystem>
#include <optional>

namespace lumora::audio {

// Audio read from a file through libsndfile: WAV, FLAC and the other formats it knows by their header, or headerless
// 16-bit PCM when `rawFormat` is given. Buffers come as 32-bit floats, the way capture devices deliver them.
class FileAudioSource final : public AudioSource {
public:
    explicit FileAudioSource(std::filesystem::path path, std::optional<AudioFormat> rawFormat = std::nullopt);
    ~FileAudioSource() override;

    // The file's format, read at construction; unusable when the file cannot be read.
    AudioFormat format() const override { return format_; }
    // Frames in the file, read at construction; 0 when the file cannot be read.
    std::int64_t frameLength() const { return frameLength_; }
    void open() override;
    std::shared_ptr<AudioPCMBuffer> read(std::uint32_t frames) override;
    void close() override;

private:
    void* openFile(AudioFormat* format, std::int64_t* frames = nullptr) const;

    std::filesystem::path path_;
    std::optional<AudioFormat> rawFormat_;
    AudioFormat format_;
    std::int64_t frameLength_ = 0;
    void* file_ = nullptr; // SNDFILE*
};

} // namespace lumora::audio
