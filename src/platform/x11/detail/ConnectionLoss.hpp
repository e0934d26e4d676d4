#pragma once

#include <atomic>
#include <functional>

struct _XDisplay;

namespace lumora::x11 {

// Xlib's answer to a broken display connection is to end the process from whichever thread finds it broken: with a
// connection on each of several threads, several exits at once, each running the exit handlers. Every connection of
// this process is watched here instead: the thread that finds it broken marks it lost and goes on, and its owner
// makes no further request on it, nor closes it: Xlib keeps the lost display locked, so closing it would wait for
// ever. Its memory is left behind.
class ConnectionLoss {
public:
    // Watches `display` from now on; `lost`, when given, runs once, on the thread that finds out.
    explicit ConnectionLoss(_XDisplay* display, std::function<void()> lost = {});
    ConnectionLoss(ConnectionLoss const&) = delete;
    ConnectionLoss& operator=(ConnectionLoss const&) = delete;

    // Any thread.
    bool isLost() const { return lost_.load(); }

private:
    static void exitHandler(_XDisplay* display, void* self);

    std::atomic<bool> lost_ = false;
    std::function<void()> notify_;
};

} // namespace lumora::x11
