/*
 * Watches one extra mouse button through global and local event monitors and passes its presses
 * and releases on to two handlers. configure() replaces the monitors; a matching event goes
 * through report(), which posts the handler call to the main executor instead of making it
 * directly. Monitor callbacks and posted work share self_, a pointer the destructor sets to null,
 * so neither reaches the object once it is gone.
 */
#include "system/MouseDictationTrigger.hpp"

#include "runtime/Executor.hpp"

namespace lumora {

using events::InputEvent;

MouseDictationTrigger::MouseDictationTrigger(events::EventMonitors& monitors, Executor& main)
    : monitors_(monitors)
    , main_(main)
    , self_(std::make_shared<MouseDictationTrigger*>(this))
{
}

MouseDictationTrigger::~MouseDictationTrigger()
{
    removeMonitors();
    *self_ = nullptr;
}

void MouseDictationTrigger::configure(bool enabled, int buttonNumber)
{
    removeMonitors();
    // On this early return buttonNumber_ keeps its earlier value, while isMonitoring() is already
    // false.
    if (!enabled || buttonNumber < 2 || buttonNumber > 31) {
        return;
    }
    buttonNumber_ = buttonNumber;
    std::weak_ptr<MouseDictationTrigger*> const weak = self_;
    auto observe = [weak](InputEvent const& event) {
        if (auto self = weak.lock(); self && *self) {
            (*self)->report(event);
        }
    };
    auto pass = [observe](InputEvent const& event) {
        observe(event);
        return std::optional(event);
    };
    globalDown_ = monitors_.addGlobalMonitor(events::otherMouseDownMask, observe);
    globalUp_ = monitors_.addGlobalMonitor(events::otherMouseUpMask, observe);
    localDown_ = monitors_.addLocalMonitor(events::otherMouseDownMask, pass);
    localUp_ = monitors_.addLocalMonitor(events::otherMouseUpMask, pass);
}

void MouseDictationTrigger::removeMonitors()
{
    for (auto* token : { &globalDown_, &globalUp_, &localDown_, &localUp_ }) {
        if (*token) {
            monitors_.removeMonitor(**token);
        }
        // Clearing the token makes a repeated call harmless and lets isMonitoring() answer from
        // the tokens alone.
        token->reset();
    }
}

void MouseDictationTrigger::report(InputEvent const& event)
{
    if (event.buttonNumber != buttonNumber_) {
        return;
    }
    bool const down = event.type == InputEvent::Type::otherMouseDown;
    // The work owns a copy of self_, so the pointer can still be tested if the trigger is
    // destroyed before the work runs. The handler is also looked up then, so one replaced in the
    // meantime is not called.
    main_.post([self = self_, down] {
        if (!*self) {
            return;
        }
        auto const& handler = down ? (*self)->onButtonDown : (*self)->onButtonUp;
        if (handler) {
            handler();
        }
    });
}

} // namespace lumora
