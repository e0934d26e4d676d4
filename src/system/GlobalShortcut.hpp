#pragma once

#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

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

// One global key combination.
struct GlobalShortcut {
    std::set<ShortcutModifier> modifiers;
    ShortcutKey key = ShortcutKey::space;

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
