#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>

namespace lumora {

// Writes 16 kHz signed 16-bit PCM into a WAV file with a 44-byte header whose sizes are filled in by finish().
// The file is owner-only. One thread at a time.
class MeetingAudioFileWriter {
public:
    static constexpr std::uint32_t sampleRate = 16000;
    static constexpr std::uint64_t headerSize = 44;

    struct FinishResult {
        std::uint64_t totalSize = 0; // data bytes + 44
        bool wasAlreadyFinished = false;
    };

    // Creates (or replaces) the file holding a header for 0 data bytes. A channel count below 1 counts as 1.
    // Throws audio::AudioError(fileUnwritable) naming the path.
    MeetingAudioFileWriter(std::filesystem::path path, int channelCount);
    ~MeetingAudioFileWriter();

    MeetingAudioFileWriter(MeetingAudioFileWriter const&) = delete;
    MeetingAudioFileWriter& operator=(MeetingAudioFileWriter const&) = delete;

    // Ignored after finish or for empty bytes; a failed write counts nothing.
    void append(std::span<std::uint8_t const> bytes);
    // Writes the final header and closes the file.
    FinishResult finish();
    // Closes the file and deletes it.
    void discard();

    std::filesystem::path const& path() const { return path_; }

    // The 44-byte header for `dataBytes` bytes of audio.
    static std::array<std::uint8_t, 44> header(std::uint32_t dataBytes, int channelCount);

private:
    void close();

    std::filesystem::path path_;
    int channelCount_;
    int fd_ = -1;
    std::uint64_t dataBytes_ = 0;
    bool finished_ = false;
};

} // namespace lumora
