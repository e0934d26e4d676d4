#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace lumora::events {

// A small run loop for a thread of its own (an event tap's): the thread that calls run() does the posted work, in
// order, until stop(). post() and stop() may run from any thread; work posted after stop() is dropped.
class RunLoop {
public:
    void post(std::function<void()> work);
    // Returns once stop() has been called; work still queued then is dropped.
    void run();
    void stop();
    bool isStopped() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    // guards: work_, stopped_
    std::deque<std::function<void()>> work_;
    bool stopped_ = false;
};

} // namespace lumora::events
