/*
 * Reads the text of the CLIPBOARD as soon as a client takes ownership of it, and keeps each text
 * read. The constructor subscribes to owner changes and starts the thread, whose loop in run()
 * passes events to handle(). A new owner makes handle() ask for the text, and a later event brings
 * the answer, which goes into reads_. awaitRead() runs on the caller's thread and meets the loop
 * only at reads_, under mutex_.
 */
#include "desktop/ClipboardManagerStandIn.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <stdexcept>

namespace lumora::test {

ClipboardManagerStandIn::ClipboardManagerStandIn(std::string const& display)
    : display_(XOpenDisplay(display.c_str()))
{
    int errorBase = 0;
    if (display_ == nullptr || !XFixesQueryExtension(display_, &fixesEventBase_, &errorBase)) {
        if (display_) {
            XCloseDisplay(display_);
        }
        throw std::runtime_error("the clipboard manager stand-in cannot watch the clipboard of display " + display);
    }
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        XCloseDisplay(display_);
        throw std::runtime_error("the clipboard manager stand-in has no wake-up descriptor");
    }
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
    utf8_ = XInternAtom(display_, "UTF8_STRING", False);
    property_ = XInternAtom(display_, "CLIPBOARD_MANAGER_READ", False);
    XFixesSelectSelectionInput(display_, window_, clipboard_, XFixesSetSelectionOwnerNotifyMask);
    XSync(display_, False); // every later change of owner is seen
    // Started last, because run() uses the connection, window, atoms and descriptor set above.
    thread_ = std::jthread([this](std::stop_token const& stop) { run(stop); });
}

ClipboardManagerStandIn::~ClipboardManagerStandIn()
{
    thread_.request_stop();
    std::uint64_t const one = 1;
    // The stop request alone does not end a poll without timeout; this write makes wakeFd_
    // readable.
    [[maybe_unused]] auto const written = ::write(wakeFd_, &one, sizeof one);
    thread_.join();
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
    ::close(wakeFd_);
}

bool ClipboardManagerStandIn::awaitRead(std::string const& text, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    // Searches all texts kept so far, so one read before the call returns true at once.
    return readsGrew_.wait_for(
        lock, timeout, [&] { return std::find(reads_.begin(), reads_.end(), text) != reads_.end(); });
}

void ClipboardManagerStandIn::run(std::stop_token const& stop)
{
    while (!stop.stop_requested()) {
        // Emptied before polling: events already in Xlib's queue no longer make the socket
        // readable.
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            handle(event);
        }
        pollfd ready[] = { { ConnectionNumber(display_), POLLIN, 0 }, { wakeFd_, POLLIN, 0 } };
        ::poll(ready, 2, -1);
    }
}

void ClipboardManagerStandIn::handle(XEvent& event)
{
    if (event.type == fixesEventBase_ + XFixesSelectionNotify) {
        auto const& notify = reinterpret_cast<XFixesSelectionNotifyEvent const&>(event);
        // None means the selection was given up, so there is nobody to ask.
        if (notify.owner != None) {
            XConvertSelection(display_, clipboard_, utf8_, property_, window_, CurrentTime);
            XFlush(display_);
        }
        return;
    }
    if (event.type != SelectionNotify || event.xselection.property == None) {
        return;
    }
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* bytes = nullptr;
    // The length counts 32-bit units, hence the division by 4; True deletes the property once it
    // is read whole.
    if (XGetWindowProperty(
            display_, window_, property_, 0, LONG_MAX / 4, True, utf8_, &type, &format, &count, &after, &bytes)
            == Success
        && type == utf8_) {
        std::lock_guard lock(mutex_);
        reads_.emplace_back(reinterpret_cast<char const*>(bytes), count);
        readsGrew_.notify_all();
    }
    if (bytes) {
        XFree(bytes);
    }
}

} // namespace lumora::test
