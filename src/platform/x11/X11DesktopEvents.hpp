#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/events/EventMonitors.hpp"
#include "platform/events/HotKeyCenter.hpp"

namespace lumora {
class Executor;
}

namespace lumora::x11 {

// Hot keys and event monitors on an X11 display.
//
// A hot key is a passive key grab on the root window, made with and without the Caps Lock and Num Lock modifiers so
// that neither lock stops it; a grab that another client holds is refused as hotKeyExistsError. Auto-repeat reports
// no extra presses. Monitors observe the keyboard and the extra mouse buttons through XInput2 raw events, which
// take nothing from the focused application, so a modifier alone (Right Ctrl, Super) can be watched without a grab.
// This application has no X window of its own: local monitors are accepted and never called.
//
// One thread owned by the object reads the display and makes every X request; calls block until their request is
// answered. Calls and handlers are on `main`, as the interfaces say.
class X11DesktopEvents final : public events::HotKeyCenter, public events::EventMonitors {
public:
    // Nothing when the display cannot be opened. `displayName` empty: $DISPLAY.
    static std::unique_ptr<X11DesktopEvents> open(Executor& main, std::string const& displayName = {});
    ~X11DesktopEvents() override;
    X11DesktopEvents(X11DesktopEvents const&) = delete;
    X11DesktopEvents& operator=(X11DesktopEvents const&) = delete;

    // Whether the server offers XInput2 raw events; without them global monitors are refused.
    bool hasRawEvents() const;

    // Called once, when the connection to the display breaks: no hot key or monitored key is pressed or released
    // from then on, and a key held then is never released.
    void setDisplayLostHandler(std::function<void()> handler);

    // Called on `main` after the display's keyboard layout changed (another keymap, as setxkbmap makes, or another
    // group): the hot keys stay on their keys, so whoever chose the keys by their characters registers them again.
    // Several changes in a row may make one call.
    void setKeyboardLayoutChangeHandler(std::function<void()> handler);

    // Test seam: returns once every event the server sent before this call has been posted to `main`.
    void syncForTesting();

    // HotKeyCenter
    Installation installHandler(Handler handler) override;
    void removeHandler(HandlerToken token) override;
    events::HotKeyRegistration registerHotKey(
        std::uint32_t keyCode, std::uint32_t modifierMask, events::HotKeyID id) override;
    void unregisterHotKey(events::HotKeyRef ref) override;

    // EventMonitors
    std::optional<Token> addLocalMonitor(std::uint64_t mask, LocalHandler handler) override;
    std::optional<Token> addGlobalMonitor(std::uint64_t mask, GlobalHandler handler) override;
    void removeMonitor(Token token) override;

private:
    class Connection;
    struct Monitor {
        std::uint64_t mask = 0;
        GlobalHandler global; // empty for a local monitor
    };

    X11DesktopEvents(Executor& main, std::unique_ptr<Connection> connection);
    void deliverHotKey(events::HotKeyRef ref, events::HotKeyID id, events::HotKeyEventKind kind);
    void deliverToMonitors(events::InputEvent const& event);

    Executor& main_;
    std::unique_ptr<Connection> connection_;
    // Lets deliveries still queued on `main` after destruction do nothing.
    std::shared_ptr<X11DesktopEvents*> self_;

    // Main thread only.
    Handler handler_;
    HandlerToken handlerToken_ = 0;
    std::function<void()> displayLost_;
    std::function<void()> layoutChanged_;
    std::atomic<bool> layoutChangePending_ = false; // a change waits on `main`
    std::map<events::HotKeyRef, events::HotKeyID> active_;
    events::HotKeyRef nextRef_ = 1;
    std::map<Token, Monitor> monitors_;
    Token nextMonitor_ = 1;
};

} // namespace lumora::x11
