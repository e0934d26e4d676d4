#pragma once

#include <functional>
#include <optional>

#include "platform/events/EventMonitors.hpp"

namespace lumora {

// Calls a handler when Escape is pressed during a command-mode dictation, whichever application is in front.
// In this application's own windows the Escape is swallowed; another application still receives it. Main thread.
class CommandModeEscapeMonitor {
public:
    explicit CommandModeEscapeMonitor(events::EventMonitors& monitors);
    ~CommandModeEscapeMonitor();
    CommandModeEscapeMonitor(CommandModeEscapeMonitor const&) = delete;
    CommandModeEscapeMonitor& operator=(CommandModeEscapeMonitor const&) = delete;

    // Installs the two monitors unless already running; the first handler then stays in effect.
    void start(std::function<void()> onEscape);
    // Removes both monitors; harmless when stopped.
    void stop();

    bool isRunning() const { return localMonitor_.has_value(); }

private:
    events::EventMonitors& monitors_;
    std::optional<events::EventMonitors::Token> localMonitor_;
    std::optional<events::EventMonitors::Token> globalMonitor_;
};

} // namespace lumora
