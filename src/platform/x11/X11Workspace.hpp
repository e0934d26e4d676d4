#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/appkit/Workspace.hpp"

namespace lumora {
class Executor;
}

namespace lumora::x11 {

class X11Application;

// The running applications of an X11 desktop, seen through the window manager's hints.
//
// An application is a process with top-level windows: its process identifier is their `_NET_WM_PID`, its bundle
// identifier the class part of their `WM_CLASS` and its name the instance part; windows without a process
// identifier are nobody's. Windows that skip the taskbar or are docks make an accessory application. The
// frontmost application owns `_NET_ACTIVE_WINDOW`, or, where no window manager keeps it, the window with the input
// focus; the list comes from `_NET_CLIENT_LIST`, or the root window's children where no window manager keeps one.
// Activation is asked of the window manager (a `_NET_ACTIVE_WINDOW` message), and each change of the active window to
// another application's is one activation notice (the server tells a change, not its value: changes quicker than this
// process reads them make one notice, of the last). A process ends on request only when its windows say it runs on this
// host. This process, which has no window, is "com.orvalin.desktop". Addresses are opened with xdg-open.
//
// One thread owned by the object reads the display and makes every X request; queries block until answered. Calls
// and observers are on `main`, as the interface says.
class X11Workspace final : public appkit::Workspace {
public:
    // Nothing when the display cannot be opened. `displayName` empty: $DISPLAY.
    static std::unique_ptr<X11Workspace> open(Executor& main, std::string const& displayName = {});
    ~X11Workspace() override;
    X11Workspace(X11Workspace const&) = delete;
    X11Workspace& operator=(X11Workspace const&) = delete;

    // Test seam: returns once every event the server sent before this call has been handled and its notices
    // posted to `main`.
    void syncForTesting();

    std::shared_ptr<appkit::RunningApplication> currentApplication() const override;
    std::shared_ptr<appkit::RunningApplication> frontmostApplication() const override;
    std::vector<std::shared_ptr<appkit::RunningApplication>> runningApplications(
        std::string_view bundleIdentifier) const override;
    ObserverToken addActivationObserver(ActivationObserver observer) override;
    void removeObserver(ObserverToken token) override;
    bool openURL(std::string const& address) override;

private:
    friend class X11Application;
    class Connection;
    struct WindowFacts;

    X11Workspace(Executor& main, std::unique_ptr<Connection> connection);
    // One object per live process, so that an application compares equal to itself between queries.
    std::shared_ptr<X11Application> application(WindowFacts const& facts) const;
    void notify(WindowFacts const& facts);
    bool requestActivation(appkit::ProcessIdentifier pid);
    bool requestHide(appkit::ProcessIdentifier pid);

    Executor& main_;
    std::unique_ptr<Connection> connection_;
    // Lets notices still queued on `main` after destruction do nothing.
    std::shared_ptr<X11Workspace*> self_;

    // Main thread only.
    std::shared_ptr<X11Application> own_;
    mutable std::map<appkit::ProcessIdentifier, std::weak_ptr<X11Application>> applications_;
    std::map<ObserverToken, ActivationObserver> observers_;
    ObserverToken nextToken_ = 1;
};

} // namespace lumora::x11
