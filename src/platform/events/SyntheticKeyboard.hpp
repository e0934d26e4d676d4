#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/events/InputEvent.hpp"

namespace lumora::events {

inline constexpr KeyCode backspaceKeyCode = 51;
// The V key of the US ANSI layout, for a layout that has no key typing "v".
inline constexpr KeyCode ansiVKeyCode = 9;

// A keyboard event made by this process. A non-empty Unicode string is what the event types, whatever its key code.
struct KeyboardEvent {
    KeyCode keyCode = 0;
    bool keyDown = true;
    std::u16string unicodeString;
    std::uint64_t flags = 0; // modifier flags held with the key
    friend bool operator==(KeyboardEvent const&, KeyboardEvent const&) = default;
};

// Posting keyboard events as if typed. Main thread only.
class SyntheticKeyboard {
public:
    enum class Tap { hid, session };

    virtual ~SyntheticKeyboard() = default;

    // An event from a source with the combined session state; nothing when the system cannot make one.
    virtual std::optional<KeyboardEvent> createKeyboardEvent(KeyCode keyCode, bool keyDown) = 0;
    // The HID tap: the event enters where the keyboard's events do. The session tap: after the HID level.
    virtual void post(KeyboardEvent const& event, Tap tap) = 0;
};

} // namespace lumora::events
