#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

namespace lumora {

// Writes 16 kHz signed 16-bit PCM into a WAV file with a 44-byte header. The header's two sizes are refreshed each
// time another second of audio has been written and set for good by finish(), so a file cut short by a crash is
// still a valid WAV of nearly all it received. The file is owner-only. One thread at a time.
class MeetingAudioFileWriter {
public:
    static constexpr std::uint32_t sampleRate = 16000;
    static constexpr std::uint64_t headerSize = 44;
    // The most data the 32-bit size fields can describe: 2^32 - 1 - 36 bytes.
    static constexpr std::uint64_t maximumDataBytes = 4'294'967'259;

    struct FinishResult {
        std::uint64_t totalSize = 0; // data bytes + 44
        bool wasAlreadyFinished = false;
    };

    // Creates the file (replacing whatever entry the path names) holding a header for 0 data bytes. A channel count
    // below 1 counts as 1. `dataByteLimit` (at most maximumDataBytes) caps the data. Throws
    // MeetingAudioFileWriterError(cannotCreate) naming the path, with nothing left open.
    MeetingAudioFileWriter(
        std::filesystem::path path, int channelCount, std::uint64_t dataByteLimit = maximumDataBytes);
    ~MeetingAudioFileWriter();

    MeetingAudioFileWriter(MeetingAudioFileWriter const&) = delete;
    MeetingAudioFileWriter& operator=(MeetingAudioFileWriter const&) = delete;

    // Ignored once closed or full, and for empty bytes. A failed write counts nothing and leaves nothing behind. At
    // the limit only the whole frames that still fit are written, and the writer is full from then on.
    void append(std::span<std::uint8_t const> bytes);
    // Writes the final header and closes the file; once closed, reports wasAlreadyFinished and changes nothing.
    FinishResult finish();
    // Closes the file and deletes it; the path when the deletion failed (a file already gone is no failure).
    std::optional<std::filesystem::path> discard();

    std::filesystem::path const& path() const { return path_; }
    int channelCount() const { return channelCount_; }
    std::uint64_t dataByteCount() const { return dataBytes_; }
    // Whether the limit leaves no room for another frame: nothing more is taken.
    bool isFull() const { return full_; }

    // The 44-byte header for `dataBytes` bytes of audio.
    static std::array<std::uint8_t, 44> header(std::uint32_t dataBytes, int channelCount);

private:
    void refreshHeader();
    void close();

    std::filesystem::path path_;
    int channelCount_;
    std::uint64_t limit_;
    std::uint64_t bytesPerSecond_;
    int fd_ = -1;
    std::uint64_t dataBytes_ = 0;
    std::uint64_t nextRefresh_; // data bytes at which the header is refreshed next
    bool closed_ = false;
    bool full_ = false;
};

} // namespace lumora
