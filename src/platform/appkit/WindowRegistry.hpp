#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Signal.hpp"

namespace lumora::appkit {

using WindowNumber = int;

// Regular: a Dock icon and a menu bar. Accessory: neither; windows and the menu-bar extra still work.
enum class ActivationPolicy { regular, accessory };

// How a window behaves, fixed when it opens.
struct WindowStyle {
    std::string identifier; // the scene it belongs to ("main"); several windows may share one
    std::string title;
    bool panel = false;
    bool floating = false; // stays in front of ordinary windows
    bool nonActivating = false; // panels: never key, never activates the application
};

struct WindowInfo {
    WindowNumber number = 0;
    WindowStyle style;
    bool miniaturized = false;

    // A floating, non-activating panel shows without taking the keyboard; no panel is ever the main window.
    bool canBecomeKey() const { return !(style.panel && style.nonActivating); }
    bool canBecomeMain() const { return !style.panel; }
};

// The application's windows and its activation: which window is key and main, their order front to back,
// which are miniaturised, and whether the application is active, hidden and shown in the Dock.
// Main thread only. Unknown window numbers throw AppKitError(noSuchWindow).
//
// Order: floating windows sit in front of ordinary ones; miniaturised windows come last, in the order they
// were miniaturised, and are off screen: they never become key until restored.
class WindowRegistry {
public:
    WindowRegistry() = default;
    WindowRegistry(WindowRegistry const&) = delete;
    WindowRegistry& operator=(WindowRegistry const&) = delete;

    // Opens a window in front of its level; it becomes key (and main) when its style allows.
    WindowNumber open(WindowStyle style);
    // The key and main roles pass to the frontmost window on screen that can take them.
    void close(WindowNumber number);

    bool isOpen(WindowNumber number) const;
    WindowInfo window(WindowNumber number) const;
    // Every open window, front to back, miniaturised ones last.
    std::vector<WindowInfo> windows() const;
    std::optional<WindowNumber> keyWindow() const { return key_; }
    std::optional<WindowNumber> mainWindow() const { return main_; }

    // Orders the window to the front of its level and makes it key. Returns false and changes nothing when it
    // cannot become key or is miniaturised (restore it first).
    bool makeKeyAndOrderFront(WindowNumber number);
    // Orders the window to the front of its level without changing the key window; a miniaturised window stays.
    void orderFront(WindowNumber number);
    void miniaturize(WindowNumber number);
    // Puts the window back on screen in front of its level; it does not become key by itself.
    void deminiaturize(WindowNumber number);

    ActivationPolicy activationPolicy() const { return policy_; }
    void setActivationPolicy(ActivationPolicy policy) { policy_ = policy; }

    bool isActive() const { return active_; }
    // Brings the application to the front, ignoring other applications; unhides it.
    void activate();
    // Another application became frontmost.
    void deactivate();
    bool isHidden() const { return hidden_; }
    void hide();
    void unhide() { hidden_ = false; }

    // Asks the application to quit; whoever owns the run loop listens and ends it.
    void terminate() { terminationRequested_.emit(); }

    ui::Signal<std::optional<WindowNumber>>& keyWindowChanged() { return keyWindowChanged_; }
    ui::Signal<bool>& activeChanged() { return activeChanged_; }
    ui::Signal<WindowNumber>& windowClosed() { return windowClosed_; }
    ui::Signal<>& terminationRequested() { return terminationRequested_; }

private:
    std::size_t indexOf(WindowNumber number) const;
    void placeInFront(std::size_t index);
    void setKey(std::optional<WindowNumber> key);
    void passRolesFrom(WindowNumber leaving);

    std::vector<WindowInfo> order_; // front to back
    WindowNumber next_ = 1;
    std::optional<WindowNumber> key_;
    std::optional<WindowNumber> main_;
    ActivationPolicy policy_ = ActivationPolicy::regular;
    bool active_ = false;
    bool hidden_ = false;

    ui::Signal<std::optional<WindowNumber>> keyWindowChanged_;
    ui::Signal<bool> activeChanged_;
    ui::Signal<WindowNumber> windowClosed_;
    ui::Signal<> terminationRequested_;
};

} // namespace lumora::appkit
