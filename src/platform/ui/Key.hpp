#pragma once

#include <string>

namespace lumora::ui {

struct KeyModifiers {
    bool command = false;
    bool shift = false;
    bool option = false;
    bool control = false;
    friend bool operator==(KeyModifiers const&, KeyModifiers const&) = default;
};

// A key: a named key ("return", "escape", "tab", "up", "down", "left", "right", "delete", "space") or one
// character ("k", ",", "1"), with its modifiers.
struct KeyPress {
    std::string key;
    KeyModifiers modifiers;

    static KeyPress named(std::string key) { return { std::move(key), {} }; }
    static KeyPress command(std::string key, bool shift = false)
    {
        return { std::move(key), { true, shift, false, false } };
    }
    // "⌘⇧C", as menus show shortcuts.
    std::string display() const;
    friend bool operator==(KeyPress const&, KeyPress const&) = default;
};

inline const KeyPress kReturn = KeyPress::named("return");
inline const KeyPress kEscape = KeyPress::named("escape");
inline const KeyPress kUpArrow = KeyPress::named("up");
inline const KeyPress kDownArrow = KeyPress::named("down");
inline const KeyPress kLeftArrow = KeyPress::named("left");
inline const KeyPress kRightArrow = KeyPress::named("right");
inline const KeyPress kTab = KeyPress::named("tab");

} // namespace lumora::ui
