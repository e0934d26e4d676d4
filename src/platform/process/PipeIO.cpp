/*
 * Moves whole byte sequences through non-blocking descriptors under one overall deadline. Both
 * directions try the system call first and poll only once it reports EAGAIN, so even a passed
 * deadline still lets through what can move at once. Each wait computes its timeout afresh from
 * the same deadline, so partial transfers and interruptions don't extend it. Failures come back as
 * an outcome with the count moved so far, not as exceptions.
 */
#include "platform/process/PipeIO.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <ctime>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

namespace lumora::process {
namespace {

// Milliseconds for poll(): rounded up so a wait never ends before its deadline; -1 for no deadline.
int pollTimeoutMs(Deadline deadline)
{
    if (deadline == Deadline::max()) {
        return -1;
    }
    auto const left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::nanoseconds::zero()) {
        return 0;
    }
    // With 1.2 ms left this gives 2; rounding down to 1 would wake early and, below 1 ms, turn the
    // wait into a busy loop.
    auto const ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

// 1: ready; 0: deadline passed; -1: poll failed (errno set).
int waitUntilReady(int descriptor, short events, Deadline deadline)
{
    for (;;) {
        pollfd entry { descriptor, events, 0 };
        int const timeoutMs = pollTimeoutMs(deadline);
        int const ready = ::poll(&entry, 1, timeoutMs);
        // Hang-up and error events count as ready as well; the caller's next read or write then
        // reports what happened.
        if (ready > 0) {
            return 1;
        }
        if (ready == 0) {
            // A timeout cut to INT_MAX can run out before the deadline, so the clock is checked
            // again before giving up.
            if (timeoutMs == 0 || std::chrono::steady_clock::now() >= deadline) {
                return 0;
            }
            continue;
        }
        if (errno != EINTR) {
            return -1;
        }
    }
}

// Blocks SIGPIPE on this thread while it lives, and swallows a SIGPIPE that its writes raised.
class SigpipeBlock {
public:
    SigpipeBlock()
    {
        sigemptyset(&pipeSet_);
        sigaddset(&pipeSet_, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &pipeSet_, &previous_);
        // A SIGPIPE already pending from elsewhere is remembered, so the destructor leaves it for
        // its own receiver.
        sigset_t pending;
        sigpending(&pending);
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    }
    ~SigpipeBlock()
    {
        // The pending signal has to be taken before the old mask returns, or it would be delivered
        // at that moment. The zero timeout keeps this from blocking when none is pending.
        if (raised_ && !wasPending_) {
            timespec const now { 0, 0 };
            while (sigtimedwait(&pipeSet_, nullptr, &now) < 0 && errno == EINTR) { }
        }
        ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    SigpipeBlock(SigpipeBlock const&) = delete;
    SigpipeBlock& operator=(SigpipeBlock const&) = delete;

    void noteRaised() { raised_ = true; }

private:
    sigset_t pipeSet_ {};
    sigset_t previous_ {};
    bool wasPending_ = false;
    bool raised_ = false;
};

} // namespace

Deadline deadlineAfter(std::chrono::nanoseconds limit)
{
    auto const now = std::chrono::steady_clock::now();
    if (limit <= std::chrono::nanoseconds::zero()) {
        return now;
    }
    // Compared by subtraction, because now + limit could overflow for a huge limit.
    if (limit >= Deadline::max() - now) {
        return Deadline::max();
    }
    return now + std::chrono::duration_cast<Deadline::duration>(limit);
}

std::chrono::nanoseconds remainingUntil(Deadline deadline)
{
    // A finite 87,600 hours, which fits in 64-bit nanoseconds; passing it to deadlineAfter() gives
    // a far deadline, not Deadline::max().
    if (deadline == Deadline::max()) {
        return std::chrono::hours(24 * 365 * 10);
    }
    return std::max(std::chrono::nanoseconds::zero(), deadline - std::chrono::steady_clock::now());
}

PipeOutcome writeAll(int descriptor, std::span<std::uint8_t const> bytes, Deadline deadline)
{
    std::span<std::uint8_t const> const pieces[] { bytes };
    return writeAll(descriptor, pieces, deadline);
}

PipeOutcome writeAll(int descriptor, std::span<std::span<std::uint8_t const> const> pieces, Deadline deadline)
{
    std::vector<iovec> rest;
    rest.reserve(pieces.size());
    for (auto const piece : pieces) {
        // An empty piece left at the end would make writev return 0 each time and the loop would
        // never finish. With no bytes at all, the outcome is complete without a system call.
        if (!piece.empty()) {
            rest.push_back({ const_cast<std::uint8_t*>(piece.data()), piece.size() });
        }
    }
    SigpipeBlock block;
    PipeOutcome outcome;
    std::size_t first = 0;
    while (first < rest.size()) {
        // writev refuses more than IOV_MAX entries, so longer lists go out over several rounds.
        auto const count = static_cast<int>(std::min<std::size_t>(rest.size() - first, IOV_MAX));
        ssize_t const written = ::writev(descriptor, rest.data() + first, count);
        if (written > 0) {
            outcome.transferred += static_cast<std::size_t>(written);
            // Steps past what was written: with pieces of 3 and 5 bytes and 4 written, the first
            // is used up and the second goes on from its byte 1 with 4 left.
            for (auto left = static_cast<std::size_t>(written); left > 0;) {
                auto& piece = rest[first];
                auto const taken = std::min(left, piece.iov_len);
                piece.iov_base = static_cast<std::uint8_t*>(piece.iov_base) + taken;
                piece.iov_len -= taken;
                left -= taken;
                if (piece.iov_len == 0) {
                    ++first;
                }
            }
            continue;
        }
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0 && errno != EAGAIN) {
            // The failed write left a SIGPIPE pending on this thread for the block's destructor to
            // take. errno is copied into the result before that destructor makes its own calls.
            if (errno == EPIPE) {
                block.noteRaised();
            }
            return { PipeOutcome::Kind::failed, errno, outcome.transferred };
        }
        int const ready = waitUntilReady(descriptor, POLLOUT, deadline);
        if (ready == 0) {
            return { PipeOutcome::Kind::timedOut, 0, outcome.transferred };
        }
        if (ready < 0) {
            return { PipeOutcome::Kind::failed, errno, outcome.transferred };
        }
    }
    return outcome;
}

PipeOutcome readExactly(int descriptor, std::span<std::uint8_t> into, Deadline deadline)
{
    PipeOutcome outcome;
    while (outcome.transferred < into.size()) {
        auto const rest = into.subspan(outcome.transferred);
        ssize_t const got = ::read(descriptor, rest.data(), rest.size());
        if (got > 0) {
            outcome.transferred += static_cast<std::size_t>(got);
            continue;
        }
        // Zero means end of file only because the requested size is never 0 here: the loop
        // condition keeps `rest` non-empty.
        if (got == 0) {
            return { PipeOutcome::Kind::endOfFile, 0, outcome.transferred };
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN) {
            return { PipeOutcome::Kind::failed, errno, outcome.transferred };
        }
        int const ready = waitUntilReady(descriptor, POLLIN, deadline);
        if (ready == 0) {
            return { PipeOutcome::Kind::timedOut, 0, outcome.transferred };
        }
        if (ready < 0) {
            return { PipeOutcome::Kind::failed, errno, outcome.transferred };
        }
    }
    return outcome;
}

} // namespace lumora::process
