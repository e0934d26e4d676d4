/*
 * Runs a thread that alternates between queued commands and display events, sleeping in poll when
 * it has neither. Posting queues a command under the mutex and writes to an eventfd, which ends
 * that sleep. Stopping uses the same wake-up, then joins the thread after a last pass over the
 * queue. X errors are kept per thread.
 */
#include "platform/x11/detail/DisplayThread.hpp"

#include <X11/Xlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace lumora::x11 {
namespace {

int recordXError(Display*, XErrorEvent* error)
{
    lastXError() = error->error_code;
    return 0;
}

} // namespace

// Errors arrive asynchronously: reset this to Success, make the requests and call XSync before
// reading it.
int& lastXError()
{
    thread_local int code = Success;
    return code;
}

void installXErrorHandler()
{
    static std::once_flag once;
    std::call_once(once, [] { XSetErrorHandler(recordXError); });
}

std::unique_ptr<DisplayThread> DisplayThread::create(Display* display)
{
    int const wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        return nullptr;
    }
    return std::unique_ptr<DisplayThread>(new DisplayThread(display, wake));
}

DisplayThread::DisplayThread(Display* display, int wakeFd)
    : display_(display)
    , wakeFd_(wakeFd)
    , loss_(display, [this] {
        // Looked up when the loss happens, so onLost() can set it after construction.
        if (lost_) {
            lost_();
        }
    })
{
}

DisplayThread::~DisplayThread()
{
    // The loop still polls the descriptor until it is joined, so closing comes after.
    stop();
    ::close(wakeFd_);
}

void DisplayThread::start(Handlers handlers)
{
    handlers_ = std::move(handlers);
    thread_ = std::jthread([this](std::stop_token stop) { loop(stop); });
}

void DisplayThread::stop()
{
    if (thread_.joinable()) {
        thread_.request_stop();
        // Must follow the stop request: a thread woken earlier could see no stop and sleep again.
        wake();
        thread_.join();
    }
}

void DisplayThread::post(std::function<void()> command)
{
    {
        std::scoped_lock lock(mutex_);
        commands_.push_back(std::move(command));
    }
    wake();
}

void DisplayThread::wake()
{
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wakeFd_, &one, sizeof one);
}

void DisplayThread::loop(std::stop_token const& stop)
{
    while (!stop.stop_requested()) {
        runCommands();
        if (handlers_.readEvents) {
            handlers_.readEvents();
        }
        // A command may have read events into Xlib's queue, where the descriptor no longer shows them.
        if (!isDead() && XPending(display_) > 0) {
            continue;
        }
        // poll ignores a descriptor of -1, so a lost connection cannot keep waking the loop.
        pollfd fds[2] = { { wakeFd_, POLLIN, 0 }, { isDead() ? -1 : ConnectionNumber(display_), POLLIN, 0 } };
        ::poll(fds, 2, handlers_.timeoutMs ? handlers_.timeoutMs() : -1);
        // Resets the counter, however many posts added to it; non-blocking, so it also returns
        // when only the display woke poll.
        std::uint64_t count = 0;
        [[maybe_unused]] auto read = ::read(wakeFd_, &count, sizeof count);
    }
    runCommands(); // callers waiting on a command get their answer
    if (handlers_.stopped) {
        handlers_.stopped();
    }
}

void DisplayThread::runCommands()
{
    std::deque<std::function<void()>> commands;
    {
        std::scoped_lock lock(mutex_);
        // Commands run outside the lock, so one may post another, which waits for the next pass.
        commands.swap(commands_);
    }
    for (auto& command : commands) {
        command();
    }
}

} // namespace lumora::x11
