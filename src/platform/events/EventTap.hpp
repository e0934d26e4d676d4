#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/events/InputEvent.hpp"

namespace lumora::events {

class RunLoop;

// Event types as a tap sees them; the last two tell the tap that the system switched it off.
enum class TapEventType : std::uint32_t {
    keyDown = 10,
    keyUp = 11,
    flagsChanged = 12,
    otherMouseDown = 25,
    otherMouseUp = 26,
    tapDisabledByTimeout = 0xFFFFFFFE,
    tapDisabledByUserInput = 0xFFFFFFFF,
};

TapEventType tapEventType(InputEvent::Type type);

// An installed tap. Any thread.
class EventTapPort {
public:
    virtual ~EventTapPort() = default;
    virtual void setEnabled(bool enabled) = 0;
    virtual bool isEnabled() const = 0;
    // For good: the tap sees no event after this returns.
    virtual void invalidate() = 0;
    virtual bool isValid() const = 0;
};

// Taps at the head of the session's event stream: every physical event passes the enabled taps before any
// application or monitor sees it, and a tap may swallow it. The callback runs on the thread of the run loop the tap
// was added to, and answers the event to pass on, or nothing to swallow it.
class EventTaps {
public:
    using Callback = std::function<std::optional<InputEvent>(TapEventType type, InputEvent const& event)>;

    virtual ~EventTaps() = default;

    // An active session tap for the events of `mask` (a union of event masks), enabled. Null when the system refuses
    // it, as it does for a process not trusted for Accessibility.
    virtual std::shared_ptr<EventTapPort> createSessionTap(std::uint64_t mask, Callback callback) = 0;
    // The tap's events are delivered on `loop` from now on. False when the run-loop source cannot be made.
    virtual bool addToRunLoop(std::shared_ptr<EventTapPort> const& port, std::shared_ptr<RunLoop> const& loop) = 0;
    virtual void removeFromRunLoop(std::shared_ptr<EventTapPort> const& port) = 0;
};

} // namespace lumora::events
