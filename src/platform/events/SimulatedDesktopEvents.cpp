/*
 * Carries a simulated input event through three stages. post() copies the tap list, and passTaps()
 * hops from one tap's run loop to the next; deliverToMain() then queues the event on the main
 * executor, where route() offers it to the hot keys and, failing that, to the monitors and a final
 * receiver. Tap state is shared between threads: tapsMutex_ covers the list, each tap's own mutex
 * its flags and loop. Hot keys, monitors and records have no lock and rely on the main thread. A
 * tap gets events only after addToRunLoop() has given it a loop.
 */
#include "platform/events/SimulatedDesktopEvents.hpp"

#include <stdexcept>
#include <string>

#include "platform/events/RunLoop.hpp"
#include "runtime/Executor.hpp"

namespace lumora::events {
namespace {

// Translates event flags into the masks hot keys are registered with. Caps Lock and Fn have no
// counterpart here and drop out, so they do not prevent a match: Command+Shift+Caps Lock gives 256
// + 512 = 768.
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

// Called before post(), so a bad number throws in the caller's thread and no event is queued.
void requireButton(int buttonNumber)
{
    if (buttonNumber < 2 || buttonNumber > 31) {
        throw std::invalid_argument("other-mouse button out of 2...31: " + std::to_string(buttonNumber));
    }
}

} // namespace

TapEventType tapEventType(InputEvent::Type type)
{
    switch (type) {
    case InputEvent::Type::keyDown:
        return TapEventType::keyDown;
    case InputEvent::Type::keyUp:
        return TapEventType::keyUp;
    case InputEvent::Type::flagsChanged:
        return TapEventType::flagsChanged;
    case InputEvent::Type::otherMouseDown:
        return TapEventType::otherMouseDown;
    case InputEvent::Type::otherMouseUp:
        return TapEventType::otherMouseUp;
    }
    return TapEventType::keyDown;
}

// One event tap, shared by the list, the chains in flight and its creator, so it lives on while a
// queued event still refers to it. Invalidation is final: no method sets valid_ back to true.
class SimulatedDesktopEvents::Tap final : public EventTapPort {
public:
    Tap(std::uint64_t mask, Callback callback)
        : mask_(mask)
        , callback_(std::move(callback))
    {
    }

    void setEnabled(bool enabled) override
    {
        std::lock_guard lock(mutex_);
        enabled_ = enabled && valid_;
        // Either call ends the switched-off state, so after setEnabled(false) events skip this tap
        // instead of queuing behind the notice.
        switchedOff_ = false;
    }
    bool isEnabled() const override
    {
        std::lock_guard lock(mutex_);
        return enabled_;
    }
    void invalidate() override
    {
        std::lock_guard lock(mutex_);
        valid_ = false;
        enabled_ = false;
        switchedOff_ = false;
        loop_.reset();
    }
    bool isValid() const override
    {
        std::lock_guard lock(mutex_);
        return valid_;
    }

    void attach(std::shared_ptr<RunLoop> const& loop)
    {
        std::lock_guard lock(mutex_);
        loop_ = loop;
    }
    // The run loop of an enabled tap that asks for the event. Events still queue behind the notice of a tap the
    // system switched off, so that those after it see the tap once its callback re-enabled it.
    std::shared_ptr<RunLoop> loopFor(InputEvent const& event) const
    {
        std::lock_guard lock(mutex_);
        return (enabled_ || switchedOff_) && (mask_ & event.mask()) ? loop_.lock() : nullptr;
    }
    std::shared_ptr<RunLoop> loop() const
    {
        std::lock_guard lock(mutex_);
        return valid_ ? loop_.lock() : nullptr;
    }
    // Switched off by the system: disabled, still valid.
    bool switchOff()
    {
        std::lock_guard lock(mutex_);
        bool const was = enabled_;
        enabled_ = false;
        // The old value also tells disableTaps() whether a notice is due: a tap that was already
        // disabled gets none.
        switchedOff_ = was;
        return was;
    }
    // On the tap's run loop. An event that reaches a tap disabled meanwhile passes unchanged.
    std::optional<InputEvent> deliver(TapEventType type, InputEvent const& event) const
    {
        {
            std::lock_guard lock(mutex_);
            // The two switch-off notices get through to a disabled tap, which is the state they
            // announce; an invalidated tap gets nothing at all.
            if (!valid_
                || (!enabled_ && type != TapEventType::tapDisabledByTimeout
                    && type != TapEventType::tapDisabledByUserInput)) {
                return event;
            }
        }
        // Called with the lock released, because the callback may call setEnabled() or
        // invalidate() on this very tap and the mutex is not recursive.
        return callback_(type, event);
    }

private:
    std::uint64_t const mask_;
    Callback const callback_;
    mutable std::mutex mutex_; // guards: enabled_, switchedOff_, valid_, loop_
    bool enabled_ = true;
    bool switchedOff_ = false;
    bool valid_ = true;
    // Weak, so a tap does not keep its run loop alive. Once the loop is gone, loopFor() returns
    // null and events skip the tap.
    std::weak_ptr<RunLoop> loop_;
};

SimulatedDesktopEvents::SimulatedDesktopEvents(Executor& main)
    : main_(main)
    , self_(std::make_shared<SimulatedDesktopEvents*>(this))
{
}

// Deliveries still queued on the main executor test this shared pointer without a lock, so
// destruction belongs on the thread that runs them.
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

void SimulatedDesktopEvents::flagsChanged(KeyCode keyCode, std::uint64_t modifierFlags)
{
    post({ InputEvent::Type::flagsChanged, keyCode, modifierFlags, 0 });
}

void SimulatedDesktopEvents::post(InputEvent event)
{
    // A snapshot, so taps created or swept later do not shift the indices of an event already
    // under way. With no taps it stays null and the event goes straight to the main executor.
    std::shared_ptr<TapChain const> chain;
    {
        std::lock_guard lock(tapsMutex_);
        if (!taps_.empty()) {
            chain = std::make_shared<TapChain const>(taps_);
        }
    }
    passTaps(chain, 0, event, main_, self_);
}

void SimulatedDesktopEvents::passTaps(std::shared_ptr<TapChain const> const& chain, std::size_t next,
    InputEvent const& event, Executor& main, std::shared_ptr<SimulatedDesktopEvents*> const& self)
{
    // Posts to the first tap from `next` on that takes the event, then returns; the posted work
    // resumes at the following index. With taps 0, 1 and 2, where 1 does not name the event, tap
    // 0's loop calls back with next = 1, which skips to 2 and posts there. Whether a tap is
    // enabled is thus judged when the event gets to it.
    for (std::size_t index = next; chain && index < chain->size(); ++index) {
        auto const& tap = (*chain)[index];
        if (auto loop = tap->loopFor(event)) {
            loop->post([chain, index, event, &main, self] {
                auto const passed = (*chain)[index]->deliver(tapEventType(event.type), event);
                // An empty result ends the chain: later taps, hot keys and monitors do not see the
                // event. A changed event goes on in its new form, whose type decides which later
                // taps want it.
                if (passed) {
                    passTaps(chain, index + 1, *passed, main, self);
                }
            });
            return;
        }
    }
    deliverToMain(event, main, self);
}

void SimulatedDesktopEvents::deliverToMain(
    InputEvent const& event, Executor& main, std::shared_ptr<SimulatedDesktopEvents*> self)
{
    main.post([self = std::move(self), event] {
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
            // Modifiers must match exactly: a hot key on mask 256 does not fire for Command+Shift,
            // which gives 768.
            if (registration.keyCode == event.keyCode && registration.modifierMask == mask) {
                // Noted before the handler runs and even without one, so that the matching key-up
                // is consumed too.
                pressedHotKeys_[event.keyCode] = ref;
                if (handler_) {
                    handler_(registration.id, HotKeyEventKind::pressed);
                }
                // The handler may have changed active_, so the loop must not advance after the
                // call.
                return true;
            }
        }
        return false;
    }
    if (event.type == InputEvent::Type::keyUp) {
        // Matched by key code alone, because the modifiers may already be up when the key is
        // released.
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
    // Fixed for the whole event: a handler that changes applicationActive_ affects only later
    // events.
    bool const local = applicationActive_;
    // A handler may add or remove monitors: walk a snapshot and skip those removed meanwhile.
    std::vector<Token> tokens;
    for (auto const& [token, monitor] : monitors_) {
        // A monitor holds just one of the two handlers, so the presence of a local one tells its
        // kind. The map is ordered by token, so older monitors come first.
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
            // Copied, because the handler may remove its own monitor and so destroy the stored
            // function while it runs.
            auto handler = found->second.local;
            auto passed = handler(event);
            if (!passed) {
                return;
            }
            // Later monitors get the event as this one returned it, though they were chosen by the
            // original event's mask.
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
    // Keyed by the ordinal of the call, so an `nth` that has already gone by has no effect.
    failingRegistrations_[nth] = status;
}

std::vector<SimulatedDesktopEvents::Registration> SimulatedDesktopEvents::activeHotKeys() const
{
    std::vector<Registration> active;
    // References are handed out in rising order and the map sorts by them, which gives the order
    // of registration.
    for (auto const& [ref, registration] : active_) {
        active.push_back(registration);
    }
    return active;
}

HotKeyCenter::Installation SimulatedDesktopEvents::installHandler(Handler handler)
{
    // A scripted failure leaves an earlier handler in place.
    if (handlerInstallStatus_ != hotKeyNoError) {
        return { handlerInstallStatus_, std::nullopt };
    }
    handler_ = std::move(handler);
    // There is one handler slot: a new handler replaces the old one, whose token then no longer
    // matches in removeHandler(). The first token is 1.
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
    // Every call adds a record, failed ones included, so with two records this is call 3 and a
    // status scripted for 3 applies. It goes before the conflict checks.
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
    // Recorded before the erase, which destroys the entry that `found` points to.
    unregistrations_.push_back(found->second.id);
    active_.erase(found);
}

std::optional<EventMonitors::Token> SimulatedDesktopEvents::addLocalMonitor(std::uint64_t mask, LocalHandler handler)
{
    // An empty handler is refused here because routeToMonitors() would take the entry for a global
    // monitor and call an empty function.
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

void SimulatedDesktopEvents::setTrustProvider(std::function<bool()> trusted)
{
    std::lock_guard lock(tapsMutex_);
    trusted_ = std::move(trusted);
}

void SimulatedDesktopEvents::failRunLoopSources(bool fail)
{
    std::lock_guard lock(tapsMutex_);
    failSources_ = fail;
}

void SimulatedDesktopEvents::disableTaps(TapEventType reason)
{
    std::vector<std::shared_ptr<Tap>> taps;
    {
        std::lock_guard lock(tapsMutex_);
        // Copied so that tapsMutex_ is not held while the taps' own mutexes and run loops are
        // used.
        taps = taps_;
    }
    for (auto const& tap : taps) {
        auto loop = tap->loop();
        // The loop is tested first: a tap without one keeps its enabled state, as there is nowhere
        // to send the notice.
        if (loop && tap->switchOff()) {
            // The notice carries a default event and its result is dropped, so it does not travel
            // on to other taps.
            loop->post([tap, reason] { tap->deliver(reason, InputEvent {}); });
        }
    }
}

std::size_t SimulatedDesktopEvents::validTapCount() const
{
    std::lock_guard lock(tapsMutex_);
    std::size_t count = 0;
    for (auto const& tap : taps_) {
        // Invalidated taps stay in the list until the next createSessionTap() sweeps them out,
        // hence the test.
        count += tap->isValid() ? 1 : 0;
    }
    return count;
}

std::shared_ptr<EventTapPort> SimulatedDesktopEvents::createSessionTap(std::uint64_t mask, Callback callback)
{
    std::lock_guard lock(tapsMutex_);
    // The provider runs with tapsMutex_ held, so it must not call a method that locks it, such as
    // validTapCount().
    if ((trusted_ && !trusted_()) || !callback) {
        return nullptr;
    }
    std::erase_if(taps_, [](auto const& tap) { return !tap->isValid(); });
    auto tap = std::make_shared<Tap>(mask, std::move(callback));
    // At the head: a new tap sees events before the older ones.
    taps_.insert(taps_.begin(), tap);
    return tap;
}

bool SimulatedDesktopEvents::addToRunLoop(
    std::shared_ptr<EventTapPort> const& port, std::shared_ptr<RunLoop> const& loop)
{
    std::lock_guard lock(tapsMutex_);
    // Null for a null port and for one of another class; both are refused below.
    auto tap = std::dynamic_pointer_cast<Tap>(port);
    if (failSources_ || !tap || !loop || !tap->isValid()) {
        return false;
    }
    tap->attach(loop);
    return true;
}

void SimulatedDesktopEvents::removeFromRunLoop(std::shared_ptr<EventTapPort> const& port)
{
    if (auto tap = std::dynamic_pointer_cast<Tap>(port)) {
        // Only forgets the loop: work already posted there still runs, and the tap keeps its flags
        // and can be added again.
        tap->attach(nullptr);
    }
}

void SimulatedDesktopEvents::beep() { ++beeps_; }

} // namespace lumora::events
