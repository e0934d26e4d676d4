#include "system/CommandModeEscapeMonitor.hpp"

namespace lumora {

CommandModeEscapeMonitor::CommandModeEscapeMonitor(events::EventMonitors& monitors)
    : monitors_(monitors)
{
}

CommandModeEscapeMonitor::~CommandModeEscapeMonitor() { stop(); }

void CommandModeEscapeMonitor::start(std::function<void()> onEscape)
{
    if (localMonitor_) {
        return;
    }
    auto local = [onEscape](events::InputEvent const& event) -> std::optional<events::InputEvent> {
        if (event.keyCode == events::escapeKeyCode) {
            onEscape();
            return std::nullopt;
        }
        return event;
    };
    localMonitor_ = monitors_.addLocalMonitor(events::keyDownMask, local);
    auto global = [onEscape](events::InputEvent const& event) {
        if (event.keyCode == events::escapeKeyCode) {
            onEscape();
        }
    };
    globalMonitor_ = monitors_.addGlobalMonitor(events::keyDownMask, global);
}

void CommandModeEscapeMonitor::stop()
{
    if (localMonitor_) {
        monitors_.removeMonitor(*localMonitor_);
    }
    if (globalMonitor_) {
        monitors_.removeMonitor(*globalMonitor_);
    }
    localMonitor_.reset();
    globalMonitor_.reset();
}

} // namespace lumora
