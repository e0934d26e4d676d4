/*
 * Brings a main window in front of the user at launch and on a Dock reopen, and ties the metric
 * subscriber to the application's running time. Both routes meet in showMainWindow(), which tries
 * raiseFirstWindow() and otherwise posts a request for a window and schedules itself again on the
 * main executor. Delayed tasks reach the delegate through a weak reference to self_ instead of a
 * captured this.
 */
#include "app/OrvalinAppDelegate.hpp"

#include <csignal>
#include <string_view>

#include "app/OrvalinIntentBridge.hpp"
#include "app/OrvalinMetricSubscriber.hpp"
#include "platform/appkit/ApplicationLifecycle.hpp"
#include "platform/appkit/WindowRegistry.hpp"
#include "platform/notifications/NotificationCenter.hpp"
#include "runtime/MainExecutor.hpp"

namespace lumora {

OrvalinAppDelegate::OrvalinAppDelegate(
    appkit::WindowRegistry& windows, MainExecutor& main, NotificationCenter& center, OrvalinMetricSubscriber& metrics)
    : windows_(windows)
    , main_(main)
    , center_(center)
    , metrics_(metrics)
{
}

// Nulls the shared slot before self_ is released, so a task that still holds a locked reference
// finds no delegate.
OrvalinAppDelegate::~OrvalinAppDelegate() { *self_ = nullptr; }

std::string const& OrvalinAppDelegate::openMainWindowNotification()
{
    static std::string const name = [] {
        // Same reverse-domain prefix as the intent notification, so both follow the bundle identifier together.
        constexpr std::string_view intentSuffix = ".intent-command";
        auto prefix = OrvalinIntentBridge::commandNotification();
        // "com.orvalin.desktop.intent-command" is cut to "com.orvalin.desktop"; a name without the
        // suffix would be kept whole.
        if (prefix.ends_with(intentSuffix)) {
            prefix.resize(prefix.size() - intentSuffix.size());
        }
        return prefix + ".open-main-window";
    }();
    return name;
}

void OrvalinAppDelegate::applicationDidFinishLaunching()
{
    // A write to a closed pipe or socket must return an error, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    metrics_.start();
    std::weak_ptr<OrvalinAppDelegate*> weak = self_;
    main_.postAfter(launchRaiseDelay, [weak] {
        if (auto self = weak.lock(); self && *self) {
            (*self)->showMainWindow(launchRetryCount);
        }
    });
}

bool OrvalinAppDelegate::applicationShouldHandleReopen(bool /*hasVisibleWindows*/)
{
    // No retries here: without a usable window the request is posted once.
    showMainWindow(0);
    return true;
}

void OrvalinAppDelegate::applicationWillTerminate()
{
    metrics_.stop();
    center_.post({ appkit::applicationWillTerminateNotification, std::nullopt });
}

bool OrvalinAppDelegate::raiseFirstWindow()
{
    for (auto const& window : windows_.windows()) {
        if (window.style.panel || !window.canBecomeKey()) {
            continue;
        }
        if (window.miniaturized) {
            windows_.deminiaturize(window.number);
        }
        windows_.makeKeyAndOrderFront(window.number);
        return true;
    }
    return false;
}

void OrvalinAppDelegate::showMainWindow(int retryCount)
{
    main_.assertCurrent();
    windows_.setActivationPolicy(appkit::ActivationPolicy::regular);
    windows_.unhide();
    if (!raiseFirstWindow()) {
        center_.post({ openMainWindowNotification(), std::nullopt });
        // From launch the count runs from 12 down to 0, so up to 13 attempts are made, the last
        // about 1.4 s after launch (200 ms, then 12 times 100 ms).
        if (retryCount > 0) {
            std::weak_ptr<OrvalinAppDelegate*> weak = self_;
            main_.postAfter(retryDelay, [weak, retryCount] {
                if (auto self = weak.lock(); self && *self) {
                    (*self)->showMainWindow(retryCount - 1);
                }
            });
        }
    }
    windows_.activate();
}

} // namespace lumora
