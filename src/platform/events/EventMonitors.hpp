#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/events/InputEvent.hpp"

namespace lumora::events {

// Watching the keyboard and the extra mouse buttons. A local monitor sees the events meant for this application
// while it is active and may swallow them; a global monitor sees those meant for other applications and only
// observes. Main thread only; handlers run on the main thread.
class EventMonitors {
public:
    using Token = std::uint64_t;
    // Returns the event to deliver (possibly changed), or nothing to swallow it.
    using LocalHandler = std::function<std::optional<InputEvent>(InputEvent const& event)>;
    using GlobalHandler = std::function<void(InputEvent const& event)>;

    virtual ~EventMonitors() = default;

    // `mask` is a union of event masks. Nothing when the system refuses the monitor.
    virtual std::optional<Token> addLocalMonitor(std::uint64_t mask, LocalHandler handler) = 0;
    virtual std::optional<Token> addGlobalMonitor(std::uint64_t mask, GlobalHandler handler) = 0;
    // Once this returns the handler is never called again; an unknown token is ignored.
    virtual void removeMonitor(Token token) = 0;
};

} // namespace lumora::events
