#pragma once

#include <cstdint>

namespace lumora::events {

// A virtual key code: the physical key, whatever the keyboard layout types with it.
using KeyCode = std::uint16_t;

// Modifier bits of an event's flags.
inline constexpr std::uint64_t capsLockFlag = 1ULL << 16;
inline constexpr std::uint64_t shiftFlag = 1ULL << 17;
inline constexpr std::uint64_t controlFlag = 1ULL << 18;
inline constexpr std::uint64_t optionFlag = 1ULL << 19;
inline constexpr std::uint64_t commandFlag = 1ULL << 20;
inline constexpr std::uint64_t functionFlag = 1ULL << 23;

// Kinds of events a monitor asks for.
inline constexpr std::uint64_t keyDownMask = 1ULL << 10;
inline constexpr std::uint64_t keyUpMask = 1ULL << 11;
inline constexpr std::uint64_t flagsChangedMask = 1ULL << 12;
inline constexpr std::uint64_t otherMouseDownMask = 1ULL << 25;
inline constexpr std::uint64_t otherMouseUpMask = 1ULL << 26;

// Key codes the application names.
inline constexpr KeyCode returnKeyCode = 36;
inline constexpr KeyCode spaceKeyCode = 49;
inline constexpr KeyCode escapeKeyCode = 53;

// The modifier flag a modifier key sets while held (left and right keys alike); 0 for other keys.
inline constexpr std::uint64_t modifierFlagOf(KeyCode key)
{
    switch (key) {
    case 54:
    case 55:
        return commandFlag;
    case 56:
    case 60:
        return shiftFlag;
    case 58:
    case 61:
        return optionFlag;
    case 59:
    case 62:
        return controlFlag;
    default:
        return 0;
    }
}

// One keyboard or extra-mouse-button event. A modifier key (Fn among them) going down or up is a flags-changed
// event with the key's code and the flags held after it.
struct InputEvent {
    enum class Type { keyDown, keyUp, otherMouseDown, otherMouseUp, flagsChanged };

    Type type = Type::keyDown;
    KeyCode keyCode = 0; // key events
    std::uint64_t modifierFlags = 0;
    int buttonNumber = 0; // mouse events: 2 to 31

    // The mask bit a monitor names to receive this event.
    std::uint64_t mask() const
    {
        switch (type) {
        case Type::keyDown:
            return keyDownMask;
        case Type::keyUp:
            return keyUpMask;
        case Type::otherMouseDown:
            return otherMouseDownMask;
        case Type::otherMouseUp:
            return otherMouseUpMask;
        case Type::flagsChanged:
            return flagsChangedMask;
        }
        return 0;
    }

    friend bool operator==(InputEvent const&, InputEvent const&) = default;
};

} // namespace lumora::events
