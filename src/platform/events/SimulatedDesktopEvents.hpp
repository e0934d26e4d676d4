#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "platform/events/EventMonitors.hpp"
#include "platform/events/EventTap.hpp"
#include "platform/events/HotKeyCenter.hpp"
#include "platform/events/InputEvent.hpp"
#include "platform/events/SystemBeep.hpp"

namespace lumora {
class Executor;
}

namespace lumora::events {

// The keyboard, extra mouse buttons, hot keys, event taps, event monitors and alert sound of the simulated desktop.
//
// Input may come from any thread. Each event first passes the enabled event taps whose mask names it, newest
// first, each on its own run loop; a tap may swallow it. Then it is routed on `main`, in order: a registered hot key
// takes the key
// (its press and the matching release reach the hot-key handler, nothing else sees them); otherwise, while this
// application is active, local monitors see it (and may swallow it), then the key window; while another
// application is in front, global monitors observe it, then that application receives it.
//
// Scripting (main thread): combinations that another application holds, a chosen status for the Nth registration or
// for the handler's installation, refused monitors. Every registration, unregistration and beep is recorded.
class SimulatedDesktopEvents final : public HotKeyCenter, public EventMonitors, public EventTaps, public SystemBeep {
public:
    explicit SimulatedDesktopEvents(Executor& main);
    ~SimulatedDesktopEvents() override;
    SimulatedDesktopEvents(SimulatedDesktopEvents const&) = delete;
    SimulatedDesktopEvents& operator=(SimulatedDesktopEvents const&) = delete;

    // --- Input, any thread
    void keyDown(KeyCode keyCode, std::uint64_t modifierFlags = 0);
    void keyUp(KeyCode keyCode, std::uint64_t modifierFlags = 0);
    void pressKey(KeyCode keyCode, std::uint64_t modifierFlags = 0); // down, then up
    // A modifier key went down or up; `modifierFlags` are those held after it.
    void flagsChanged(KeyCode keyCode, std::uint64_t modifierFlags);
    // Buttons 2 to 31; any other number throws std::invalid_argument.
    void otherMouseDown(int buttonNumber);
    void otherMouseUp(int buttonNumber);

    // --- Routing, main thread
    void setApplicationActive(bool active);
    bool applicationActive() const { return applicationActive_; }
    // Receives what reaches this application's key window (also recorded).
    void setKeyWindow(std::function<void(InputEvent const&)> window);
    std::vector<InputEvent> const& keyWindowEvents() const { return keyWindowEvents_; }
    // What reached the frontmost other application.
    std::vector<InputEvent> const& otherApplicationEvents() const { return otherApplicationEvents_; }

    // --- Hot-key scripting and records, main thread
    struct Registration {
        std::uint32_t keyCode = 0;
        std::uint32_t modifierMask = 0;
        HotKeyID id;
        std::int32_t status = hotKeyNoError;
    };
    void holdElsewhere(std::uint32_t keyCode, std::uint32_t modifierMask);
    void releaseElsewhere(std::uint32_t keyCode, std::uint32_t modifierMask);
    // The `nth` call of registerHotKey since creation (from 1) answers `status` and registers nothing.
    void failRegistration(std::size_t nth, std::int32_t status);
    void failHandlerInstallation(std::int32_t status) { handlerInstallStatus_ = status; }
    std::vector<Registration> const& registrations() const { return registrations_; }
    std::vector<HotKeyID> const& unregistrations() const { return unregistrations_; }
    // The hot keys registered now, in order of registration.
    std::vector<Registration> activeHotKeys() const;
    bool handlerInstalled() const { return static_cast<bool>(handler_); }

    // --- Monitor scripting, main thread
    void refuseMonitors(bool refuse) { refuseMonitors_ = refuse; }
    std::size_t monitorCount() const { return monitors_.size(); }

    std::size_t beepCount() const { return beeps_; }

    // --- Event-tap scripting, any thread
    // Taps are refused while this answers false (no provider: trusted).
    void setTrustProvider(std::function<bool()> trusted);
    void failRunLoopSources(bool fail);
    // The system switches every enabled tap off and tells each one, on its run loop, with `reason`.
    void disableTaps(TapEventType reason);
    // Taps created and not yet invalidated.
    std::size_t validTapCount() const;

    // HotKeyCenter
    Installation installHandler(Handler handler) override;
    void removeHandler(HandlerToken token) override;
    HotKeyRegistration registerHotKey(std::uint32_t keyCode, std::uint32_t modifierMask, HotKeyID id) override;
    void unregisterHotKey(HotKeyRef ref) override;

    // EventMonitors
    std::optional<Token> addLocalMonitor(std::uint64_t mask, LocalHandler handler) override;
    std::optional<Token> addGlobalMonitor(std::uint64_t mask, GlobalHandler handler) override;
    void removeMonitor(Token token) override;

    // EventTaps
    std::shared_ptr<EventTapPort> createSessionTap(std::uint64_t mask, Callback callback) override;
    bool addToRunLoop(std::shared_ptr<EventTapPort> const& port, std::shared_ptr<RunLoop> const& loop) override;
    void removeFromRunLoop(std::shared_ptr<EventTapPort> const& port) override;

    // SystemBeep
    void beep() override;

private:
    class Tap;
    using TapChain = std::vector<std::shared_ptr<Tap>>;

    struct Monitor {
        std::uint64_t mask = 0;
        LocalHandler local; // one of the two
        GlobalHandler global;
    };

    void post(InputEvent event);
    // Runs on the taps' run loops, where `this` may already be gone: only `main` and `self` are touched.
    static void passTaps(std::shared_ptr<TapChain const> const& chain, std::size_t next, InputEvent const& event,
        Executor& main, std::shared_ptr<SimulatedDesktopEvents*> const& self);
    static void deliverToMain(InputEvent const& event, Executor& main, std::shared_ptr<SimulatedDesktopEvents*> self);
    void route(InputEvent const& event);
    bool routeToHotKey(InputEvent const& event);
    void routeToMonitors(InputEvent event);

    Executor& main_;
    // Lets events still queued on `main` after destruction do nothing.
    std::shared_ptr<SimulatedDesktopEvents*> self_;

    bool applicationActive_ = true;
    std::function<void(InputEvent const&)> keyWindow_;
    std::vector<InputEvent> keyWindowEvents_;
    std::vector<InputEvent> otherApplicationEvents_;

    Handler handler_;
    HandlerToken handlerToken_ = 0;
    std::int32_t handlerInstallStatus_ = hotKeyNoError;
    std::set<std::pair<std::uint32_t, std::uint32_t>> heldElsewhere_;
    std::map<std::size_t, std::int32_t> failingRegistrations_;
    std::vector<Registration> registrations_;
    std::vector<HotKeyID> unregistrations_;
    std::map<HotKeyRef, Registration> active_;
    HotKeyRef nextRef_ = 1;
    std::map<KeyCode, HotKeyRef> pressedHotKeys_; // key code held down → the hot key its press fired

    std::map<Token, Monitor> monitors_;
    Token nextMonitor_ = 1;
    bool refuseMonitors_ = false;

    std::size_t beeps_ = 0;

    mutable std::mutex tapsMutex_; // guards: taps_, trusted_, failSources_
    std::vector<std::shared_ptr<Tap>> taps_;
    std::function<bool()> trusted_;
    bool failSources_ = false;
};

} // namespace lumora::events
