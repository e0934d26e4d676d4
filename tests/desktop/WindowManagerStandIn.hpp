#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

struct _XDisplay;

namespace lumora::test {

// What a window manager does for the workspace, on the test display that has none: it keeps `_NET_ACTIVE_WINDOW` on
// the root window, grants the activation requests sent to it, and makes application windows with the hints a
// toolkit sets. Its windows and the active window go when it does.
class WindowManagerStandIn {
public:
    explicit WindowManagerStandIn(std::string const& display);
    ~WindowManagerStandIn();
    WindowManagerStandIn(WindowManagerStandIn const&) = delete;
    WindowManagerStandIn& operator=(WindowManagerStandIn const&) = delete;

    struct WindowHints {
        std::optional<pid_t> pid; // _NET_WM_PID
        std::string instanceName; // WM_CLASS
        std::string className;
        bool skipTaskbar = false;
        std::optional<std::string> host; // WM_CLIENT_MACHINE; none: this host
    };
    // A shown top-level window.
    unsigned long createWindow(WindowHints const& hints);
    // The shown top-level window whose _NET_WM_PID is `pid`, made by any client.
    std::optional<unsigned long> windowOf(pid_t pid);
    // Makes the window the active one; None (0) for none.
    void activate(unsigned long window);
    // Grants every activation request the server has received so far.
    void serveRequests();

private:
    _XDisplay* display_;
    unsigned long root_;
    unsigned long activeWindowAtom_;
    unsigned long pidAtom_;
};

} // namespace lumora::test
