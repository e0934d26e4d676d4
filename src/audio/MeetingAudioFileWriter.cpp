#include "audio/MeetingAudioFileWriter.hpp"

#include "platform/audio/AudioError.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

namespace lumora {
namespace {

void put32(std::array<std::uint8_t, 44>& header, std::size_t offset, std::uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i) {
        header[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

void put16(std::array<std::uint8_t, 44>& header, std::size_t offset, std::uint16_t value)
{
    header[offset] = static_cast<std::uint8_t>(value);
    header[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

void putTag(std::array<std::uint8_t, 44>& header, std::size_t offset, char const (&tag)[5])
{
    for (std::size_t i = 0; i < 4; ++i) {
        header[offset + i] = static_cast<std::uint8_t>(tag[i]);
    }
}

bool writeAll(int fd, std::uint8_t const* data, std::size_t size)
{
    while (size > 0) {
        ssize_t const written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

std::array<std::uint8_t, 44> MeetingAudioFileWriter::header(std::uint32_t dataBytes, int channelCount)
{
    auto const channels = static_cast<std::uint16_t>(channelCount < 1 ? 1 : channelCount);
    std::array<std::uint8_t, 44> header {};
    putTag(header, 0, "RIFF");
    put32(header, 4, dataBytes + 36);
    putTag(header, 8, "WAVE");
    putTag(header, 12, "fmt ");
    put32(header, 16, 16);
    put16(header, 20, 1);
    put16(header, 22, channels);
    put32(header, 24, sampleRate);
    put32(header, 28, sampleRate * channels * 2);
    put16(header, 32, static_cast<std::uint16_t>(channels * 2));
    put16(header, 34, 16);
    putTag(header, 36, "data");
    put32(header, 40, dataBytes);
    return header;
}

MeetingAudioFileWriter::MeetingAudioFileWriter(std::filesystem::path path, int channelCount)
    : path_(std::move(path))
    , channelCount_(channelCount < 1 ? 1 : channelCount)
{
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        throw audio::AudioError(audio::AudioError::Kind::fileUnwritable, path_.string());
    }
    ::fchmod(fd_, 0600); // a replaced file keeps its old mode otherwise
    auto const initial = header(0, channelCount_);
    if (!writeAll(fd_, initial.data(), initial.size())) {
        close();
        throw audio::AudioError(audio::AudioError::Kind::fileUnwritable, path_.string());
    }
}

MeetingAudioFileWriter::~MeetingAudioFileWriter() { close(); }

void MeetingAudioFileWriter::append(std::span<std::uint8_t const> bytes)
{
    if (finished_ || bytes.empty() || fd_ < 0) {
        return;
    }
    if (writeAll(fd_, bytes.data(), bytes.size())) {
        dataBytes_ += bytes.size();
    }
}

MeetingAudioFileWriter::FinishResult MeetingAudioFileWriter::finish()
{
    if (finished_) {
        return { dataBytes_ + headerSize, true };
    }
    finished_ = true;
    if (fd_ >= 0 && ::lseek(fd_, 0, SEEK_SET) == 0) {
        auto const final = header(static_cast<std::uint32_t>(dataBytes_), channelCount_);
        (void)writeAll(fd_, final.data(), final.size());
    }
    close();
    return { dataBytes_ + headerSize, false };
}

void MeetingAudioFileWriter::discard()
{
    finished_ = true;
    close();
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

void MeetingAudioFileWriter::close()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

} // namespace lumora
