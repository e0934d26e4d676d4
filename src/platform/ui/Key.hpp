#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace lumora::ui {

struct KeyModifiers {
    bool command = false;
    bool shift = false;
    bool option = false;
    bool control = false;
    friend bool operator==(KeyModifiers const&, KeyModifiers const&) = default;
};

// The physical key behind a key event, when its source knows it: the virtual key code (the key's position, whatever
// the layout types with it) and the modifier keys held, Control apart from Command.
struct PhysicalKey {
    std::uint16_t keyCode = 0;
    KeyModifiers held;
    friend bool operator==(PhysicalKey const&, PhysicalKey const&) = default;
};

// A key: a named key ("return", "escape", "tab", "up", "down", "left", "right", "delete", "space") or one
// character ("k", ",", "1"), with its modifiers.
struct KeyPress {
    std::string key;
    KeyModifiers modifiers;
    std::optional<PhysicalKey> physical;

    KeyPress(std::string key = {}, KeyModifiers modifiers = {}, std::optional<PhysicalKey> physical = std::nullopt)
        : key(std::move(key))
        , modifiers(modifiers)
        , physical(physical)
    {
    }

    static KeyPress named(std::string key) { return { std::move(key), {} }; }
    static KeyPress command(std::string key, bool shift = false)
    {
        return { std::move(key), { true, shift, false, false } };
    }
    // "⌘⇧C", as menus show shortcuts.
    std::string display() const;
    // Bindings match by key and modifiers; the physical key only informs the views that read it.
    friend bool operator==(KeyPress const& a, KeyPress const& b)
    {
        return a.key == b.key && a.modifiers == b.modifiers;
    }
};

inline const KeyPress kReturn = KeyPress::named("return");
inline const KeyPress kEscape = KeyPress::named("escape");
inline const KeyPress kUpArrow = KeyPress::named("up");
inline const KeyPress kDownArrow = KeyPress::named("down");
inline const KeyPress kLeftArrow = KeyPress::named("left");
inline const KeyPress kRightArrow = KeyPress::named("right");
inline const KeyPress kTab = KeyPress::named("tab");

} // namespace lumora::ui
