#pragma once

#include <cstdint>
#include <optional>

#include "platform/events/InputEvent.hpp"

namespace lumora::x11 {

// Virtual key codes (the physical key, as the application names it) and the X server's key codes of the same
// physical key, for servers with the usual evdev key codes (Xorg, Xvfb, XWayland). The Fn key has none.
std::optional<unsigned> x11KeyCode(events::KeyCode keyCode);
std::optional<events::KeyCode> virtualKeyCode(unsigned x11KeyCode);

} // namespace lumora::x11
