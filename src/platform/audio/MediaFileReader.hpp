#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumora::audio {

// Why a media file gave no (or not all of its) sound.
class MediaReadError : public std::runtime_error {
public:
    enum class Kind {
        cannotOpen, // missing, not a file, unreadable, or no known container or codec
        noAudioTrack,
        readFailed, // reading stopped early; `detail` is the decoder's own message
    };

    MediaReadError(Kind kind, std::string detail);

    Kind kind() const { return kind_; }
    std::string const& detail() const { return detail_; }

private:
    Kind kind_;
    std::string detail_;
};

// Reads the sound of audio and video files as 16 kHz signed 16-bit little-endian PCM.
class MediaFileReader {
public:
    // Interleaved whole frames; the bytes live until the handler returns.
    using SampleHandler = std::function<void(std::span<std::uint8_t const> pcm16)>;

    virtual ~MediaFileReader() = default;

    // Decodes the first audio track only, with `channelCount` channels: 1 is the mean of the source's channels, 2
    // keeps a stereo source's sides (a mono source on both). Hands the blocks in order to `onSamples`; an exception it
    // throws stops the reading and is rethrown unchanged. A stream ending short of the length its container declares
    // is `readFailed`. Throws MediaReadError. Blocking; any thread, several at once.
    virtual void read(std::filesystem::path const& file, int channelCount, SampleHandler const& onSamples) = 0;

    // The file name extensions (lower case, no dot) of the containers this reader knows.
    virtual std::vector<std::string> readableExtensions() const = 0;
};

// FFmpeg's demuxers, decoders and resampler.
class FFmpegMediaFileReader final : public MediaFileReader {
public:
    void read(std::filesystem::path const& file, int channelCount, SampleHandler const& onSamples) override;
    // Computed once per process.
    std::vector<std::string> readableExtensions() const override;
};

// Files made of given 16 kHz frames, for tests: each registered path reads as its samples (mono or stereo), handed in
// blocks of `blockFrames`, and, when a failure is scripted, stops with it after `failAfterFrames` frames. An
// unregistered path cannot be opened. Several reads may run at once once the files are registered.
class ScriptedMediaFileReader final : public MediaFileReader {
public:
    struct File {
        std::vector<std::int16_t> samples; // interleaved
        int channels = 1; // 0: a file without an audio track
        std::optional<std::int64_t> failAfterFrames;
        std::string failure = "scripted read failure";
    };

    void add(std::filesystem::path const& path, File file) { files_[path] = std::move(file); }
    void setBlockFrames(std::size_t frames) { blockFrames_ = frames; }

    void read(std::filesystem::path const& file, int channelCount, SampleHandler const& onSamples) override;
    std::vector<std::string> readableExtensions() const override { return { "wav" }; }

private:
    std::map<std::filesystem::path, File> files_;
    std::size_t blockFrames_ = 4096;
};

} // namespace lumora::audio
