/*
 * Carries a notification from the thread that posts it to a signal on the main thread, and raises
 * or opens the window in answer. The state both sides need sits in Shared, which callbacks hold
 * weakly, so a task still queued when the bridge goes finds nothing and returns.
 */
#include "app/MainWindowBridge.hpp"

#include <atomic>

#include "app/OrvalinAppDelegate.hpp"
#include "platform/appkit/WindowRegistry.hpp"
#include "runtime/MainExecutor.hpp"

namespace lumora {

namespace {
constexpr char const* mainWindowIdentifier = "main";
}

struct MainWindowBridge::Shared {
    std::atomic<bool> requestInFlight { false };
    ui::Signal<> openRequested; // main thread
};

MainWindowBridge::MainWindowBridge(NotificationCenter& center, MainExecutor& main, appkit::WindowRegistry& windows)
    : shared_(std::make_shared<Shared>())
    , windows_(windows)
{
    std::weak_ptr<Shared> weak = shared_;
    token_ = center.addObserver(OrvalinAppDelegate::openMainWindowNotification(), [weak, &main](Notification const&) {
        auto shared = weak.lock();
        // exchange() returns the old value: the first notification reads false and posts, and
        // later ones read true and stop here.
        if (!shared || shared->requestInFlight.exchange(true)) {
            return;
        }
        main.post([weak] {
            if (auto shared = weak.lock()) {
                // Cleared before emitting, so a notification that arrives while a slot runs queues
                // another emission instead of being dropped.
                shared->requestInFlight = false;
                shared->openRequested.emit();
            }
        });
    });
}

MainWindowBridge::~MainWindowBridge() { token_.reset(); }

ui::Signal<>& MainWindowBridge::openRequested() { return shared_->openRequested; }

void MainWindowBridge::openOrRaise(std::function<void(std::string const&)> const& openWindow)
{
    bool raised = false;
    for (auto const& window : windows_.windows()) {
        if (window.style.identifier != mainWindowIdentifier) {
            continue;
        }
        if (window.miniaturized) {
            windows_.deminiaturize(window.number);
        }
        windows_.makeKeyAndOrderFront(window.number);
        raised = true;
        break;
    }
    if (!raised && openWindow) {
        openWindow(mainWindowIdentifier);
    }
    windows_.activate();
}

} // namespace lumora
