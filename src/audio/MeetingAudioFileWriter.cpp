/*
 * Keeps a WAV file on disk readable while audio is still being added to it. The constructor writes
 * a header for no data, append places audio after the bytes counted so far and patches the
 * header's sizes now and then, and finish() or discard() ends the writing. Writes name their own
 * offset, so patching the header does not move the place where the next audio goes. The byte count
 * rises only after a complete write, and both that place and the header sizes derive from it.
 */
#include "audio/MeetingAudioFileWriter.hpp"

#include "audio/MeetingAudioFileWriterError.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace lumora {
namespace {

// Stores the least significant byte first whatever the host's byte order: 36 becomes 24 00 00 00
// in hexadecimal.
void put32(std::uint8_t* bytes, std::uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

void put16(std::uint8_t* bytes, std::uint16_t value)
{
    bytes[0] = static_cast<std::uint8_t>(value);
    bytes[1] = static_cast<std::uint8_t>(value >> 8);
}

void putTag(std::uint8_t* bytes, char const (&tag)[5]) { std::copy(tag, tag + 4, bytes); }

// Carries on after a short write and retries an interrupted one. On false, part of the data may
// already be in the file, so the caller has to deal with the remainder.
bool writeAllAt(int fd, std::uint8_t const* data, std::size_t size, std::uint64_t offset)
{
    while (size > 0) {
        ssize_t const written = ::pwrite(fd, data, size, static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
        offset += static_cast<std::uint64_t>(written);
    }
    return true;
}

} // namespace

std::array<std::uint8_t, 44> MeetingAudioFileWriter::header(std::uint32_t dataBytes, int channelCount)
{
    auto const channels = static_cast<std::uint16_t>(channelCount < 1 ? 1 : channelCount);
    std::array<std::uint8_t, 44> header {};
    auto* bytes = header.data();
    putTag(bytes, "RIFF");
    // This size leaves out the tag and the size field themselves, 8 of the 44 header bytes: 32,000
    // data bytes give 32,036.
    put32(bytes + 4, dataBytes + 36);
    putTag(bytes + 8, "WAVE");
    putTag(bytes + 12, "fmt ");
    put32(bytes + 16, 16);
    put16(bytes + 20, 1);
    put16(bytes + 22, channels);
    put32(bytes + 24, sampleRate);
    put32(bytes + 28, sampleRate * channels * 2);
    put16(bytes + 32, static_cast<std::uint16_t>(channels * 2));
    put16(bytes + 34, 16);
    putTag(bytes + 36, "data");
    put32(bytes + 40, dataBytes);
    return header;
}

// Members initialise in declaration order, which matters here: the byte rate needs the corrected
// channel count, and the first refresh point needs the byte rate. Capping the limit keeps the data
// size plus 36 within 32 bits.
MeetingAudioFileWriter::MeetingAudioFileWriter(
    std::filesystem::path path, int channelCount, std::uint64_t dataByteLimit)
    : path_(std::move(path))
    , channelCount_(channelCount < 1 ? 1 : channelCount)
    , limit_(std::min(dataByteLimit, maximumDataBytes))
    , bytesPerSecond_(std::uint64_t { sampleRate } * static_cast<std::uint64_t>(channelCount_) * 2)
    , nextRefresh_(bytesPerSecond_)
{
    // The entry goes first, so that a link left at the path is replaced rather than written through.
    std::error_code ignored;
    // A directory is left in place, and the exclusive open below then fails with cannotCreate. The
    // status is that of the entry itself, so a link to a directory is removed as a link.
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(path_, ignored))) {
        std::filesystem::remove(path_, ignored);
    }
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        throw MeetingAudioFileWriterError::cannotCreate(path_);
    }
    auto const initial = header(0, channelCount_);
    if (!writeAllAt(fd_, initial.data(), initial.size(), 0)) {
        // A constructor that throws gets no destructor call, so the descriptor has to be closed
        // here.
        close(); // the file created stays, as an empty recording would
        throw MeetingAudioFileWriterError::cannotCreate(path_);
    }
}

MeetingAudioFileWriter::~MeetingAudioFileWriter() { close(); }

void MeetingAudioFileWriter::append(std::span<std::uint8_t const> bytes)
{
    if (closed_ || full_ || bytes.empty() || fd_ < 0) {
        return;
    }
    auto const frameBytes = static_cast<std::uint64_t>(channelCount_) * 2;
    auto size = bytes.size();
    if (dataBytes_ + size > limit_) {
        // Rounds the remaining room down to whole frames: with 10 bytes left and 4-byte stereo
        // frames, 8 are written.
        size = static_cast<std::size_t>((limit_ - dataBytes_) / frameBytes * frameBytes);
        full_ = true;
    }
    if (size == 0) {
        return;
    }
    if (!writeAllAt(fd_, bytes.data(), size, headerSize + dataBytes_)) {
        // A partial write would otherwise sit past the counted data; the next write starts over it anyway.
        (void)::ftruncate(fd_, static_cast<off_t>(headerSize + dataBytes_));
        return;
    }
    dataBytes_ += size;
    // Also catches an append that fitted but left less than one frame of room.
    full_ = full_ || limit_ - dataBytes_ < frameBytes;
    if (dataBytes_ >= nextRefresh_) {
        refreshHeader();
        // Moves to the next whole second above the count, so a long append causes one refresh: at
        // 32,000 bytes per second, 70,000 bytes set the next one at 96,000.
        nextRefresh_ = (dataBytes_ / bytesPerSecond_ + 1) * bytesPerSecond_;
    }
}

void MeetingAudioFileWriter::refreshHeader()
{
    auto const current = header(static_cast<std::uint32_t>(dataBytes_), channelCount_);
    (void)writeAllAt(fd_, current.data() + 4, 4, 4);
    (void)writeAllAt(fd_, current.data() + 40, 4, 40);
}

MeetingAudioFileWriter::FinishResult MeetingAudioFileWriter::finish()
{
    if (closed_) {
        return { dataBytes_ + headerSize, true };
    }
    // Set even if the writes below fail, so a later append or finish() does nothing.
    closed_ = true;
    if (fd_ >= 0) {
        auto const final = header(static_cast<std::uint32_t>(dataBytes_), channelCount_);
        (void)writeAllAt(fd_, final.data(), final.size(), 0);
        (void)::ftruncate(fd_, static_cast<off_t>(headerSize + dataBytes_));
    }
    close();
    return { dataBytes_ + headerSize, false };
}

std::optional<std::filesystem::path> MeetingAudioFileWriter::discard()
{
    closed_ = true;
    close();
    std::error_code error;
    std::filesystem::remove(path_, error);
    if (error && error != std::errc::no_such_file_or_directory) {
        return path_;
    }
    return std::nullopt;
}

// Resetting the descriptor makes a repeated call do nothing, which lets the destructor follow
// finish() or discard().
void MeetingAudioFileWriter::close()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

} // namespace lumora
