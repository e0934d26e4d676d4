#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/events/EventMonitors.hpp"

namespace lumora {

class Executor;

// An extra mouse button (2 to 31) as a dictation trigger, watched in other applications and in this one's windows.
// Clicks are never swallowed. Main thread only; handlers are called from work posted to `main`. The application
// makes one and keeps it.
class MouseDictationTrigger {
public:
    MouseDictationTrigger(events::EventMonitors& monitors, Executor& main);
    ~MouseDictationTrigger();
    MouseDictationTrigger(MouseDictationTrigger const&) = delete;
    MouseDictationTrigger& operator=(MouseDictationTrigger const&) = delete;

    // Always removes the monitors first; installs them for the button only when enabled and it lies in 2…31.
    void configure(bool enabled, int buttonNumber);

    std::function<void()> onButtonDown;
    std::function<void()> onButtonUp;

    int buttonNumber() const { return buttonNumber_; }
    bool isMonitoring() const { return globalDown_.has_value() || localDown_.has_value(); }

private:
    void removeMonitors();
    void report(events::InputEvent const& event);

    events::EventMonitors& monitors_;
    Executor& main_;
    std::shared_ptr<MouseDictationTrigger*> self_;
    std::optional<events::EventMonitors::Token> globalDown_, globalUp_, localDown_, localUp_;
    int buttonNumber_ = 2;
};

} // namespace lumora
