#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/events/KeyboardLayoutSource.hpp"

struct _XDisplay;

namespace lumora::x11 {

class ConnectionLoss;

// The keyboard layout of an X11 display, read from its XKB keymap: what each key types in the group active at the
// moment of the call, so that shortcuts and the paste key find their letters on AZERTY, Dvorak or a second layout.
// Holds its own connection to the display. Any thread.
class X11KeyboardLayout final : public events::KeyboardLayoutSource {
public:
    // Nothing when the display cannot be opened or has no XKB. `displayName` empty: $DISPLAY.
    static std::unique_ptr<X11KeyboardLayout> open(std::string const& displayName = {});
    ~X11KeyboardLayout() override;
    X11KeyboardLayout(X11KeyboardLayout const&) = delete;
    X11KeyboardLayout& operator=(X11KeyboardLayout const&) = delete;

    std::optional<std::string> translate(events::KeyCode keyCode) const override;

private:
    X11KeyboardLayout(_XDisplay* display, std::unique_ptr<ConnectionLoss> loss);

    mutable std::mutex mutex_; // guards: the requests on display_
    _XDisplay* display_;
    std::unique_ptr<ConnectionLoss> loss_;
};

} // namespace lumora::x11
