#include "platform/events/StandInFunctionKeyTaps.hpp"

#include <algorithm>
#include <atomic>

#include "platform/events/RunLoop.hpp"

namespace lumora::events {

class StandInFunctionKeyTaps::Port final : public EventTapPort {
public:
    Port(std::uint64_t mask, Callback callback)
        : mask(mask)
        , callback(std::move(callback))
    {
    }

    void setEnabled(bool enabled) override { enabled_ = enabled; }
    bool isEnabled() const override { return enabled_; }
    void invalidate() override { valid_ = false; }
    bool isValid() const override { return valid_; }

    bool wants(InputEvent const& event) const { return valid_ && enabled_ && (mask & event.mask()) != 0; }

    std::uint64_t const mask;
    Callback const callback;

private:
    std::atomic<bool> enabled_ { true };
    std::atomic<bool> valid_ { true };
};

std::unique_ptr<StandInFunctionKeyTaps> StandInFunctionKeyTaps::install(EventMonitors& monitors, KeyCode standIn)
{
    std::unique_ptr<StandInFunctionKeyTaps> taps(new StandInFunctionKeyTaps(monitors, standIn));
    auto* self = taps.get();
    taps->monitor_ = monitors.addGlobalMonitor(
        keyDownMask | keyUpMask | flagsChangedMask, [self](InputEvent const& event) { self->deliver(event); });
    return taps->monitor_ ? std::move(taps) : nullptr;
}

StandInFunctionKeyTaps::StandInFunctionKeyTaps(EventMonitors& monitors, KeyCode standIn)
    : monitors_(monitors)
    , standIn_(standIn)
{
}

StandInFunctionKeyTaps::~StandInFunctionKeyTaps()
{
    if (monitor_) {
        monitors_.removeMonitor(*monitor_);
    }
}

std::shared_ptr<EventTapPort> StandInFunctionKeyTaps::createSessionTap(std::uint64_t mask, Callback callback)
{
    return std::make_shared<Port>(mask, std::move(callback));
}

bool StandInFunctionKeyTaps::addToRunLoop(
    std::shared_ptr<EventTapPort> const& port, std::shared_ptr<RunLoop> const& loop)
{
    auto ours = std::dynamic_pointer_cast<Port>(port);
    if (!ours || !ours->isValid() || !loop) {
        return false;
    }
    std::lock_guard lock(mutex_);
    added_.emplace_back(std::move(ours), loop);
    return true;
}

void StandInFunctionKeyTaps::removeFromRunLoop(std::shared_ptr<EventTapPort> const& port)
{
    std::lock_guard lock(mutex_);
    std::erase_if(added_, [&port](auto const& entry) { return entry.first == port; });
}

void StandInFunctionKeyTaps::deliver(InputEvent const& event)
{
    if (event.type != InputEvent::Type::keyDown && event.type != InputEvent::Type::keyUp
        && event.type != InputEvent::Type::flagsChanged) {
        return;
    }
    auto const down = standInChange(event);
    if (!down) {
        if (functionDown_ && otherKeysDown_.contains(event.keyCode) && !heldBeforeStandIn_.contains(event.keyCode)) {
            post({ InputEvent::Type::keyDown, event.keyCode, event.modifierFlags | functionFlag, 0 });
        }
        return;
    }
    if (*down == functionDown_) {
        return;
    }
    functionDown_ = *down;
    // Keys already down when the stand-in goes down (a modifier held, the last letter of a roll-over, the Left Ctrl
    // a tool presses before Right Ctrl) were not pressed with it: only a key pressed while it is down makes a chord.
    heldBeforeStandIn_ = functionDown_ ? otherKeysDown_ : std::set<KeyCode> {};
    post({ InputEvent::Type::flagsChanged, functionKeyCode, *down ? functionFlag : 0, 0 });
}

std::optional<bool> StandInFunctionKeyTaps::standInChange(InputEvent const& event)
{
    // A monitor may see a modifier as a key going down and up, or as a change of the modifier flags.
    bool const down = event.type == InputEvent::Type::flagsChanged
        ? (event.modifierFlags & modifierFlagOf(event.keyCode)) != 0
        : event.type == InputEvent::Type::keyDown;
    if (event.keyCode != standIn_) {
        if (down) {
            otherKeysDown_.insert(event.keyCode);
        } else {
            otherKeysDown_.erase(event.keyCode);
            heldBeforeStandIn_.erase(event.keyCode);
        }
        return std::nullopt;
    }
    return down;
}

void StandInFunctionKeyTaps::post(InputEvent const& event)
{
    std::vector<std::pair<std::shared_ptr<Port>, std::shared_ptr<RunLoop>>> targets;
    {
        std::lock_guard lock(mutex_);
        targets = added_;
    }
    auto const type = tapEventType(event.type);
    for (auto const& [port, loop] : targets) {
        if (port->wants(event)) {
            loop->post([port, event, type] {
                if (port->isValid() && port->isEnabled()) {
                    port->callback(type, event);
                }
            });
        }
    }
}

} // namespace lumora::events
