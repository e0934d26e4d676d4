#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "platform/events/EventMonitors.hpp"
#include "platform/events/EventTap.hpp"

namespace lumora::events {

// Event taps for a keyboard without an Fn key: a modifier key alone (Right Ctrl unless told otherwise), watched by a
// global monitor, reaches the taps as the Fn key does, a flags change of the Fn key code with the Fn flag while the
// key is down. A key pressed while the stand-in is down reaches the taps as a key pressed with Fn held (a key down
// carrying the Fn flag), which makes the press a key combination; a key already held when the stand-in went down
// (and its repeats) is no part of a combination. Nothing else is passed on. A monitor observes and never swallows: the
// keys still reach the focused application (which keeps the keyboard focus, as no grab takes it), and what a tap
// answers changes nothing.
//
// Made and destroyed on the main thread, where the monitor runs; taps may be created, added and removed from any
// thread, and each callback runs on the run loop its tap was added to.
class StandInFunctionKeyTaps final : public EventTaps {
public:
    static constexpr KeyCode rightControlKeyCode = 62;
    static constexpr KeyCode functionKeyCode = 63;

    // Nothing when the monitors refuse a global monitor. `monitors` must outlive the taps.
    static std::unique_ptr<StandInFunctionKeyTaps> install(
        EventMonitors& monitors, KeyCode standIn = rightControlKeyCode);
    ~StandInFunctionKeyTaps() override;
    StandInFunctionKeyTaps(StandInFunctionKeyTaps const&) = delete;
    StandInFunctionKeyTaps& operator=(StandInFunctionKeyTaps const&) = delete;

    std::shared_ptr<EventTapPort> createSessionTap(std::uint64_t mask, Callback callback) override;
    bool addToRunLoop(std::shared_ptr<EventTapPort> const& port, std::shared_ptr<RunLoop> const& loop) override;
    void removeFromRunLoop(std::shared_ptr<EventTapPort> const& port) override;

private:
    class Port;

    StandInFunctionKeyTaps(EventMonitors& monitors, KeyCode standIn);
    void deliver(InputEvent const& event);
    // Whether the event left the stand-in down (as a Fn press); notes the other keys held.
    std::optional<bool> standInChange(InputEvent const& event);
    void post(InputEvent const& event);

    EventMonitors& monitors_;
    KeyCode const standIn_;
    std::optional<EventMonitors::Token> monitor_;
    // Main thread only, where the monitor runs.
    std::set<KeyCode> otherKeysDown_;
    bool functionDown_ = false; // the stand-in is down as a Fn press
    std::set<KeyCode> heldBeforeStandIn_; // down when the stand-in went down and not released since

    std::mutex mutex_;
    // guards: added_
    std::vector<std::pair<std::shared_ptr<Port>, std::shared_ptr<RunLoop>>> added_;
};

} // namespace lumora::events
