#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/x11/detail/ConnectionLoss.hpp"

struct _XDisplay;

namespace lumora::x11 {

// The one thread that makes every request on an X display connection: it runs the commands posted to it, in order,
// and reads the display's events between them. A lost connection makes `isDead()` true and the thread then only
// runs commands; the owner closes the display after `stop()`.
class DisplayThread {
public:
    struct Handlers {
        // X thread: after commands, when the display has data, or on the timeout; also once the display is lost.
        std::function<void()> readEvents;
        std::function<int()> timeoutMs; // X thread: how long to wait with nothing to do; -1 (or none): for ever
        std::function<void()> stopped; // X thread, once, after the last commands
    };

    // Nothing when no wake-up descriptor can be made. Watches the connection for its loss (ConnectionLoss).
    static std::unique_ptr<DisplayThread> create(_XDisplay* display);
    ~DisplayThread();
    DisplayThread(DisplayThread const&) = delete;
    DisplayThread& operator=(DisplayThread const&) = delete;

    void start(Handlers handlers);
    // Before start(): `lost` runs on the X thread, once, when the connection breaks.
    void onLost(std::function<void()> lost) { lost_ = std::move(lost); }
    // Runs the last commands and joins the thread; later commands never run.
    void stop();

    // Any thread.
    void post(std::function<void()> command);
    // Runs `f` on the X thread and waits for its result. Not from the X thread.
    template <class F>
    auto run(F f) -> decltype(f())
    {
        std::packaged_task<decltype(f())()> task(std::move(f));
        auto result = task.get_future();
        post([&task] { task(); });
        return result.get();
    }

    bool isDead() const { return loss_.isLost(); }

private:
    DisplayThread(_XDisplay* display, int wakeFd);
    void wake();
    void loop(std::stop_token const& stop);
    void runCommands();

    _XDisplay* display_;
    int wakeFd_;
    Handlers handlers_;
    std::function<void()> lost_;
    ConnectionLoss loss_;
    std::mutex mutex_; // guards: commands_
    std::deque<std::function<void()>> commands_;
    std::jthread thread_;
};

// Xlib reports protocol errors to one process-wide handler; each thread reads the errors of its own requests.
// Installs the handler on first use; the error code is Success when none came since the last reset.
int& lastXError();
void installXErrorHandler();

} // namespace lumora::x11
