/*
 * Keeps decoded PCM in a uniquely named temporary file that exists as long as its object. Data is
 * appended in order and read back by byte range, and the destructor closes and deletes the file.
 */
#include "files/ScratchPCMFile.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/files/FileError.hpp"

namespace lumora {

ScratchPCMFile::ScratchPCMFile(std::filesystem::path const& folder)
{
    std::string pattern = (folder / "lumora-file-transcription-XXXXXX.pcm").string();
    // mkstemps overwrites the X characters in place, so it needs a writable, null-terminated
    // buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // The 4 is the length of ".pcm", which must stay after the random part.
    descriptor_ = ::mkstemps(name.data(), 4); // owner-only
    if (descriptor_ < 0) {
        throw files::FileError::fromErrno("create", pattern, errno);
    }
    path_ = name.data();
}

ScratchPCMFile::~ScratchPCMFile()
{
    ::close(descriptor_);
    ::unlink(path_.c_str());
}

void ScratchPCMFile::append(std::span<std::uint8_t const> bytes)
{
    // A write may take only part of the data, so the loop goes on with the rest.
    while (!bytes.empty()) {
        auto const written = ::write(descriptor_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw files::FileError::fromErrno("write", path_, errno);
        }
        size_ += static_cast<std::uint64_t>(written);
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
}

PCMBytes ScratchPCMFile::read(std::uint64_t from, std::uint64_t to) const
{
    // Clamping the end first keeps the length from going negative: with 30 bytes stored, 40 to 50
    // becomes 30 to 30, an empty result.
    to = std::min(to, size_);
    from = std::min(from, to);
    PCMBytes bytes(static_cast<std::size_t>(to - from));
    std::size_t done = 0;
    while (done < bytes.size()) {
        // pread leaves the file position alone, so later appends still go to the end.
        auto const got
            = ::pread(descriptor_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(from + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // Zero means the file is shorter than size_ says; it sets no errno, hence EIO.
        if (got <= 0) {
            throw files::FileError::fromErrno("read", path_, got < 0 ? errno : EIO);
        }
        done += static_cast<std::size_t>(got);
    }
    return bytes;
}

} // namespace lumora
