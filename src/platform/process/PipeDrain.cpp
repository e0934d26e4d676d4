/*
 * A worker thread polls a pipe together with a wake descriptor and passes what it reads to the
 * sink. That thread and outside callers read through one locked routine, so pieces reach the sink
 * one at a time and in order. The destructor's write to the wake descriptor brings one last read,
 * after which the loop ends and the thread can be joined.
 */
#include "platform/process/PipeDrain.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/process/ProcessError.hpp"

namespace lumora::process {

PipeDrain::PipeDrain(FileDescriptor pipe, Sink sink)
    : pipe_(std::move(pipe))
    , wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    , sink_(std::move(sink))
    , chunk_(64 * 1024)
{
    if (!wake_.isOpen()) {
        throw ProcessError(ProcessError::Kind::pipeFailed, std::strerror(errno));
    }
    // Started last, because run() uses the descriptors, the sink and the buffer at once.
    thread_ = std::thread([this] { run(); });
}

PipeDrain::~PipeDrain()
{
    std::uint64_t const one = 1;
    [[maybe_unused]] auto const written = ::write(wake_.get(), &one, sizeof one);
    thread_.join();
}

void PipeDrain::run()
{
    for (;;) {
        std::array<pollfd, 2> entries { { { pipe_.get(), POLLIN, 0 }, { wake_.get(), POLLIN, 0 } } };
        if (::poll(entries.data(), entries.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (entries[1].revents != 0) {
            readAvailable();
            break;
        }
        // A hang-up without data also sets revents; the read then returns 0 and ends the loop.
        if (entries[0].revents != 0 && readAvailable()) {
            break;
        }
    }
    {
        std::lock_guard lock(endMutex_);
        ended_ = true;
    }
    endCondition_.notify_all();
}

bool PipeDrain::readAvailable()
{
    // Held across the sink calls too, so a sink must not call drainAvailable() itself.
    std::lock_guard lock(readMutex_);
    for (;;) {
        ssize_t const got = ::read(pipe_.get(), chunk_.data(), chunk_.size());
        if (got > 0) {
            sink_(std::span<std::uint8_t const>(chunk_.data(), static_cast<std::size_t>(got)));
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // The end of the stream, or a broken descriptor: nothing more will come either way.
        return got == 0 || errno != EAGAIN;
    }
}

void PipeDrain::drainAvailable() { readAvailable(); }

bool PipeDrain::waitForEnd(std::chrono::nanoseconds limit)
{
    std::unique_lock lock(endMutex_);
    return endCondition_.wait_for(lock, limit, [this] { return ended_; });
}

} // namespace lumora::process
