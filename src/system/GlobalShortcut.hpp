#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/events/KeyboardLayoutSource.hpp"

namespace lumora {

enum class ShortcutModifier { command, option, control, shift };
enum class ShortcutKey {
    space,
    a,
    b,
    c,
    d,
    e,
    f,
    g,
    h,
    i,
    j,
    k,
    l,
    m,
    n,
    o,
    p,
    q,
    r,
    s,
    t,
    u,
    v,
    w,
    x,
    y,
    z,
    zero,
    one,
    two,
    three,
    four,
    five,
    six,
    seven,
    eight,
    nine,
};

std::string_view rawValue(ShortcutModifier modifier);
std::string_view rawValue(ShortcutKey key);
std::optional<ShortcutModifier> shortcutModifierFromRaw(std::string_view raw);
std::optional<ShortcutKey> shortcutKeyFromRaw(std::string_view raw);

// The key's part of a shortcut's label: "Espace", a numeral, or the upper-case letter.
std::string displayLabel(ShortcutKey key);
// The physical key to register for `key` in the layout selected now: a letter is the key that types it there, else
// (and always for a digit) the key's ANSI position; space is 49.
std::uint32_t keyCode(ShortcutKey key, events::KeyboardLayoutSource const& layout);
// The shortcut key a pressed key code stands for: a letter by what the key types in the layout selected now, space
// and the digits by their position; nothing for any other key.
std::optional<ShortcutKey> shortcutKeyFromKeyCode(std::uint32_t keyCode, events::KeyboardLayoutSource const& layout);

// One global key combination. A stored, registered or recorded one always has a modifier; validation refuses
// an empty set.
struct GlobalShortcut {
    std::set<ShortcutModifier> modifiers;
    ShortcutKey key = ShortcutKey::space;

    // ⌃⌥⇧⌘ glyphs of the modifiers held, in that order, then the key's label: "⌃⌥W", "⇧⌘Espace".
    std::string displayName() const;

    // ⌃⌥W, built once.
    static GlobalShortcut const& defaultDictation();

    // How many shortcuts one action may have.
    static constexpr std::size_t maximumCount = 4;

    // The list without repeats (first occurrences kept in order); throws GlobalShortcutError `limitReached` above
    // four and `modifierRequired` for a shortcut without modifier. An empty list is valid.
    static std::vector<GlobalShortcut> validatedList(std::vector<GlobalShortcut> const& shortcuts);

    friend bool operator==(GlobalShortcut const&, GlobalShortcut const&) = default;
};

// JSON: {"modifiers": [case names], "key": case name}; both required, an unknown name fails the read.
void to_json(nlohmann::json& json, ShortcutModifier modifier);
void from_json(nlohmann::json const& json, ShortcutModifier& modifier);
void to_json(nlohmann::json& json, ShortcutKey key);
void from_json(nlohmann::json const& json, ShortcutKey& key);
void to_json(nlohmann::json& json, GlobalShortcut const& shortcut);
void from_json(nlohmann::json const& json, GlobalShortcut& shortcut);

} // namespace lumora

template <>
struct std::hash<lumora::GlobalShortcut> {
    std::size_t operator()(lumora::GlobalShortcut const& shortcut) const noexcept;
};
