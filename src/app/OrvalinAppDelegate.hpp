#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace lumora {

class MainExecutor;
class NotificationCenter;
class OrvalinMetricSubscriber;
namespace appkit {
class WindowRegistry;
}

// The application's delegate: the launch sequence, the Dock reopen, termination, and the raising of the main
// window. It raises an existing window itself; when it finds none it posts openMainWindowNotification(), which the
// menu-bar label answers by opening the window "main", and retries a few times. Main thread only; timers it leaves
// pending do nothing once it is gone.
class OrvalinAppDelegate {
public:
    static constexpr std::chrono::milliseconds launchRaiseDelay { 200 };
    static constexpr std::chrono::milliseconds retryDelay { 100 };
    static constexpr int launchRetryCount = 12;

    OrvalinAppDelegate(appkit::WindowRegistry& windows, MainExecutor& main, NotificationCenter& center,
        OrvalinMetricSubscriber& metrics);
    ~OrvalinAppDelegate();
    OrvalinAppDelegate(OrvalinAppDelegate const&) = delete;
    OrvalinAppDelegate& operator=(OrvalinAppDelegate const&) = delete;

    // The bundle identifier followed by ".open-main-window" (the intent notification's prefix).
    static std::string const& openMainWindowNotification();

    // Ignores SIGPIPE for the process, starts the metric subscriber, and raises the main window 0.2 s later with
    // 12 retries. Returns at once.
    void applicationDidFinishLaunching();
    // A click on the Dock icon: always raises the main window. Returns true.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    // Stops the metric subscriber, then tells the process that it quits (pending pasteboard restores are done).
    void applicationWillTerminate();

    // Regular activation policy and unhidden; then the first window in window-list order that is no panel and can
    // become key is restored when miniaturised, made key and ordered front. Without one the open-main-window
    // notification is posted and, while `retryCount` > 0, the raise is tried again 0.1 s later with one retry
    // less. The application is activated in every case.
    void showMainWindow(int retryCount);

private:
    bool raiseFirstWindow();

    appkit::WindowRegistry& windows_;
    MainExecutor& main_;
    NotificationCenter& center_;
    OrvalinMetricSubscriber& metrics_;
    std::shared_ptr<OrvalinAppDelegate*> self_ = std::make_shared<OrvalinAppDelegate*>(this); // timers hold it weakly
};

} // namespace lumora
