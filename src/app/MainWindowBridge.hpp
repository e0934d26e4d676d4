#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/notifications/NotificationCenter.hpp"
#include "platform/ui/Signal.hpp"

namespace lumora {

class MainExecutor;
namespace appkit {
class WindowRegistry;
}

// Joins the delegate's open-main-window notification to the menu-bar label, which owns the scene's open-window
// action. Notifications may arrive on any thread; they are turned into one `openRequested` emission on the main
// thread, and notifications that arrive while one is already on its way add nothing, so a burst of misses opens
// one window. Build, use and destroy it on the main thread.
class MainWindowBridge {
public:
    MainWindowBridge(NotificationCenter& center, MainExecutor& main, appkit::WindowRegistry& windows);
    ~MainWindowBridge();
    MainWindowBridge(MainWindowBridge const&) = delete;
    MainWindowBridge& operator=(MainWindowBridge const&) = delete;

    // Main thread, once per open request.
    ui::Signal<>& openRequested();

    // The label's answer to a request: an existing window "main" is restored when miniaturised and raised (never a
    // second one); otherwise `openWindow` opens "main". The application is then activated.
    void openOrRaise(std::function<void(std::string const&)> const& openWindow);

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    appkit::WindowRegistry& windows_;
    NotificationCenter::Token token_;
};

} // namespace lumora
