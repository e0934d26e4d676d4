#include "platform/events/SimulatedDesktopEvents.hpp"

#include <stdexcept>
#include <string>

#include "runtime/Executor.hpp"

namespace lumora::events {
namespace {

std::uint32_t hotKeyMask(std::uint64_t flags)
{
    std::uint32_t mask = 0;
    if (flags & commandFlag) {
        mask |= hotKeyCommandMask;
    }
    if (flags & shiftFlag) {
        mask |= hotKeyShiftMask;
    }
    if (flags & optionFlag) {
        mask |= hotKeyOptionMask;
    }
    if (flags & controlFlag) {
        mask |= hotKeyControlMask;
    }
    return mask;
}

void requireButton(int buttonNumber)
{
    if (buttonNumber < 2 || buttonNumber > 31) {
        throw std::invalid_argument("other-mouse button out of 2...31: " + std::to_string(buttonNumber));
    }
}

} // namespace

SimulatedDesktopEvents::SimulatedDesktopEvents(Executor& main)
    : main_(main)
    , self_(std::make_shared<SimulatedDesktopEvents*>(this))
{
}

SimulatedDesktopEvents::~SimulatedDesktopEvents() { *self_ = nullptr; }

void SimulatedDesktopEvents::keyDown(KeyCode keyCode, std::uint64_t modifierFlags)
{
    post({ InputEvent::Type::keyDown, keyCode, modifierFlags, 0 });
}

void SimulatedDesktopEvents::keyUp(KeyCode keyCode, std::uint64_t modifierFlags)
{
    post({ InputEvent::Type::keyUp, keyCode, modifierFlags, 0 });
}

void SimulatedDesktopEvents::pressKey(KeyCode keyCode, std::uint64_t modifierFlags)
{
    keyDown(keyCode, modifierFlags);
    keyUp(keyCode, modifierFlags);
}

void SimulatedDesktopEvents::otherMouseDown(int buttonNumber)
{
    requireButton(buttonNumber);
    post({ InputEvent::Type::otherMouseDown, 0, 0, buttonNumber });
}

void SimulatedDesktopEvents::otherMouseUp(int buttonNumber)
{
    requireButton(buttonNumber);
    post({ InputEvent::Type::otherMouseUp, 0, 0, buttonNumber });
}

void SimulatedDesktopEvents::post(InputEvent event)
{
    main_.post([self = self_, event] {
        if (*self) {
            (*self)->route(event);
        }
    });
}

void SimulatedDesktopEvents::route(InputEvent const& event)
{
    if (routeToHotKey(event)) {
        return;
    }
    routeToMonitors(event);
}

bool SimulatedDesktopEvents::routeToHotKey(InputEvent const& event)
{
    if (event.type == InputEvent::Type::keyDown) {
        std::uint32_t const mask = hotKeyMask(event.modifierFlags);
        for (auto const& [ref, registration] : active_) {
            if (registration.keyCode == event.keyCode && registration.modifierMask == mask) {
                pressedHotKeys_[event.keyCode] = ref;
                if (handler_) {
                    handler_(registration.id, HotKeyEventKind::pressed);
                }
                return true;
            }
        }
        return false;
    }
    if (event.type == InputEvent::Type::keyUp) {
        auto pressed = pressedHotKeys_.find(event.keyCode);
        if (pressed == pressedHotKeys_.end()) {
            return false;
        }
        HotKeyRef const ref = pressed->second;
        pressedHotKeys_.erase(pressed);
        // The release of a hot key unregistered while held reaches nobody.
        auto registration = active_.find(ref);
        if (registration != active_.end() && handler_) {
            handler_(registration->second.id, HotKeyEventKind::released);
        }
        return true;
    }
    return false;
}

void SimulatedDesktopEvents::routeToMonitors(InputEvent event)
{
    bool const local = applicationActive_;
    // A handler may add or remove monitors: walk a snapshot and skip those removed meanwhile.
    std::vector<Token> tokens;
    for (auto const& [token, monitor] : monitors_) {
        if ((monitor.mask & event.mask()) && static_cast<bool>(monitor.local) == local) {
            tokens.push_back(token);
        }
    }
    for (Token token : tokens) {
        auto found = monitors_.find(token);
        if (found == monitors_.end()) {
            continue;
        }
        if (local) {
            auto handler = found->second.local;
            auto passed = handler(event);
            if (!passed) {
                return;
            }
            event = *passed;
        } else {
            auto handler = found->second.global;
            handler(event);
        }
    }
    if (local) {
        keyWindowEvents_.push_back(event);
        if (keyWindow_) {
            keyWindow_(event);
        }
    } else {
        otherApplicationEvents_.push_back(event);
    }
}

void SimulatedDesktopEvents::setApplicationActive(bool active) { applicationActive_ = active; }

void SimulatedDesktopEvents::setKeyWindow(std::function<void(InputEvent const&)> window)
{
    keyWindow_ = std::move(window);
}

void SimulatedDesktopEvents::holdElsewhere(std::uint32_t keyCode, std::uint32_t modifierMask)
{
    heldElsewhere_.insert({ keyCode, modifierMask });
}

void SimulatedDesktopEvents::releaseElsewhere(std::uint32_t keyCode, std::uint32_t modifierMask)
{
    heldElsewhere_.erase({ keyCode, modifierMask });
}

void SimulatedDesktopEvents::failRegistration(std::size_t nth, std::int32_t status)
{
    failingRegistrations_[nth] = status;
}

std::vector<SimulatedDesktopEvents::Registration> SimulatedDesktopEvents::activeHotKeys() const
{
    std::vector<Registration> active;
    for (auto const& [ref, registration] : active_) {
        active.push_back(registration);
    }
    return active;
}

HotKeyCenter::Installation SimulatedDesktopEvents::installHandler(Handler handler)
{
    if (handlerInstallStatus_ != hotKeyNoError) {
        return { handlerInstallStatus_, std::nullopt };
    }
    handler_ = std::move(handler);
    return { hotKeyNoError, ++handlerToken_ };
}

void SimulatedDesktopEvents::removeHandler(HandlerToken token)
{
    if (token == handlerToken_) {
        handler_ = nullptr;
    }
}

HotKeyRegistration SimulatedDesktopEvents::registerHotKey(
    std::uint32_t keyCode, std::uint32_t modifierMask, HotKeyID id)
{
    Registration registration { keyCode, modifierMask, id, hotKeyNoError };
    auto scripted = failingRegistrations_.find(registrations_.size() + 1);
    if (scripted != failingRegistrations_.end()) {
        registration.status = scripted->second;
    } else if (heldElsewhere_.contains({ keyCode, modifierMask })) {
        registration.status = hotKeyExistsError;
    } else {
        for (auto const& [ref, other] : active_) {
            if (other.keyCode == keyCode && other.modifierMask == modifierMask) {
                registration.status = hotKeyExistsError;
            }
        }
    }
    registrations_.push_back(registration);
    if (registration.status != hotKeyNoError) {
        return { registration.status, std::nullopt };
    }
    HotKeyRef const ref = nextRef_++;
    active_[ref] = registration;
    return { hotKeyNoError, ref };
}

void SimulatedDesktopEvents::unregisterHotKey(HotKeyRef ref)
{
    auto found = active_.find(ref);
    if (found == active_.end()) {
        return;
    }
    unregistrations_.push_back(found->second.id);
    active_.erase(found);
}

std::optional<EventMonitors::Token> SimulatedDesktopEvents::addLocalMonitor(std::uint64_t mask, LocalHandler handler)
{
    if (refuseMonitors_ || !handler) {
        return std::nullopt;
    }
    Token const token = nextMonitor_++;
    monitors_[token] = Monitor { mask, std::move(handler), nullptr };
    return token;
}

std::optional<EventMonitors::Token> SimulatedDesktopEvents::addGlobalMonitor(std::uint64_t mask, GlobalHandler handler)
{
    if (refuseMonitors_ || !handler) {
        return std::nullopt;
    }
    Token const token = nextMonitor_++;
    monitors_[token] = Monitor { mask, nullptr, std::move(handler) };
    return token;
}

void SimulatedDesktopEvents::removeMonitor(Token token) { monitors_.erase(token); }

void SimulatedDesktopEvents::beep() { ++beeps_; }

} // namespace lumora::events
