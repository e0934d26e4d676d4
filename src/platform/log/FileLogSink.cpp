#include "platform/log/FileLogSink.hpp"

#include "platform/files/FileError.hpp"
#include "platform/log/detail/LogLine.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumora {

std::shared_ptr<FileLogSink> FileLogSink::open(std::filesystem::path const& path, Clock const& clock)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw files::FileError::fromErrno("open log", path, errno);
    }
    // A log may carry personal text: an existing file is brought down to owner-only as well.
    if (::fchmod(fd, 0600) != 0) {
        int const error = errno;
        ::close(fd);
        throw files::FileError::fromErrno("protect log", path, error);
    }
    return std::shared_ptr<FileLogSink>(new FileLogSink(fd, clock));
}

FileLogSink::FileLogSink(int fd, Clock const& clock)
    : fd_(fd)
    , clock_(clock)
{
}

FileLogSink::~FileLogSink() { ::close(fd_); }

void FileLogSink::write(LogEntry const& entry)
{
    auto const line = detail::formatLogLine(clock_.now(), entry);
    [[maybe_unused]] auto const ignored = ::write(fd_, line.data(), line.size());
}

} // namespace lumora
