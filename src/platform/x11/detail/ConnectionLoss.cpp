#include "platform/x11/detail/ConnectionLoss.hpp"

#include <X11/Xlib.h>

#include <mutex>

namespace lumora::x11 {
namespace {

// The process-wide handler runs first for every connection; Xlib's own prints and ends the process.
int keepRunning(Display*) { return 0; }

} // namespace

ConnectionLoss::ConnectionLoss(Display* display, std::function<void()> lost)
    : notify_(std::move(lost))
{
    static std::once_flag once;
    std::call_once(once, [] { XSetIOErrorHandler(keepRunning); });
    XSetIOErrorExitHandler(display, &ConnectionLoss::exitHandler, this);
}

void ConnectionLoss::exitHandler(Display*, void* self)
{
    auto* loss = static_cast<ConnectionLoss*>(self);
    if (!loss->lost_.exchange(true) && loss->notify_) {
        loss->notify_();
    }
}

} // namespace lumora::x11
