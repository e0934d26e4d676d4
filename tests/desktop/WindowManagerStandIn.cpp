/*
 * Plays the window manager's part over one Xlib connection, which owns the windows made here and
 * receives the activation requests. Requests are not handled in the background: they wait in the
 * event queue until `serveRequests` passes their windows to `activate`, which records the active
 * one in a root window property. The methods that change windows or that property sync before they
 * return, so other clients can see the result at once.
 */
#include "desktop/WindowManagerStandIn.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <climits>
#include <stdexcept>
#include <vector>

namespace lumora::test {

WindowManagerStandIn::WindowManagerStandIn(std::string const& display)
    : display_(XOpenDisplay(display.c_str()))
{
    if (display_ == nullptr) {
        throw std::runtime_error("the window manager stand-in cannot open display " + display);
    }
    root_ = DefaultRootWindow(display_);
    activeWindowAtom_ = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
    pidAtom_ = XInternAtom(display_, "_NET_WM_PID", False);
    // Clients send activation requests to the root window under the substructure masks, so without
    // this selection they would not arrive here. The sync puts it in force before the constructor
    // returns.
    XSelectInput(display_, root_, SubstructureNotifyMask);
    XSync(display_, False);
}

WindowManagerStandIn::~WindowManagerStandIn()
{
    // The root window outlives this connection and would keep the property, whereas closing the
    // display destroys the windows created through it.
    XDeleteProperty(display_, root_, activeWindowAtom_);
    XCloseDisplay(display_);
}

unsigned long WindowManagerStandIn::createWindow(WindowHints const& hints)
{
    Window const window = XCreateSimpleWindow(display_, root_, 0, 0, 10, 10, 0, 0, 0);
    std::string instance = hints.instanceName;
    std::string klass = hints.className;
    XClassHint classHint { instance.data(), klass.data() };
    XSetClassHint(display_, window, &classHint);
    if (hints.pid) {
        // Xlib reads format 32 data as an array of `long`, even where that has 64 bits, so a
        // `pid_t` can't be passed directly.
        long const pid = *hints.pid;
        XChangeProperty(display_, window, pidAtom_, XA_CARDINAL, 32, PropModeReplace,
            reinterpret_cast<unsigned char const*>(&pid), 1);
    }
    std::string host = hints.host.value_or("");
    // Only an absent host is replaced by this machine's name; an explicitly empty one stays empty.
    if (!hints.host) {
        char name[HOST_NAME_MAX + 1] = {};
        ::gethostname(name, sizeof name - 1);
        host = name;
    }
    XTextProperty machine { reinterpret_cast<unsigned char*>(host.data()), XA_STRING, 8, host.size() };
    XSetWMClientMachine(display_, window, &machine);
    if (hints.skipTaskbar) {
        long const skip = long(XInternAtom(display_, "_NET_WM_STATE_SKIP_TASKBAR", False));
        XChangeProperty(display_, window, XInternAtom(display_, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
            reinterpret_cast<unsigned char const*>(&skip), 1);
    }
    XMapWindow(display_, window);
    XSync(display_, False);
    return window;
}

std::optional<unsigned long> WindowManagerStandIn::windowOf(pid_t pid)
{
    Window rootReturn = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    std::optional<unsigned long> found;
    if (!XQueryTree(display_, root_, &rootReturn, &parent, &children, &count)) {
        return found;
    }
    for (unsigned i = 0; i < count && !found; ++i) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* bytes = nullptr;
        // The type and item count are checked before `bytes` is read, since a window without the
        // property succeeds with type None and no items.
        if (XGetWindowProperty(
                display_, children[i], pidAtom_, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &bytes)
                == Success
            && type == XA_CARDINAL && items == 1 && *reinterpret_cast<long const*>(bytes) == pid) {
            // A toolkit's hidden leader window shares the process: only a shown window is ever made active.
            XWindowAttributes attributes {};
            if (XGetWindowAttributes(display_, children[i], &attributes) && attributes.map_state == IsViewable) {
                found = children[i];
            }
        }
        if (bytes) {
            XFree(bytes);
        }
    }
    if (children) {
        XFree(children);
    }
    return found;
}

void WindowManagerStandIn::activate(unsigned long window)
{
    long const value = long(window);
    XChangeProperty(display_, root_, activeWindowAtom_, XA_WINDOW, 32, PropModeReplace,
        reinterpret_cast<unsigned char const*>(&value), 1);
    XSync(display_, False);
}

void WindowManagerStandIn::serveRequests()
{
    // The round trip brings in events the server has already queued for this connection. Other
    // substructure events, such as windows being mapped, are taken off the queue and dropped.
    XSync(display_, False);
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == ClientMessage && event.xclient.message_type == activeWindowAtom_) {
            activate(event.xclient.window);
        }
    }
}

} // namespace lumora::test
