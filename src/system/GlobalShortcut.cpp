#include "system/GlobalShortcut.hpp"

#include <array>

#include "platform/json/JsonFields.hpp"

namespace lumora {
namespace {

constexpr std::array<std::string_view, 4> modifierNames { "command", "option", "control", "shift" };
constexpr std::array<std::string_view, 37> keyNames { "space", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k",
    "l", "m", "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "zero", "one", "two", "three", "four",
    "five", "six", "seven", "eight", "nine" };

template <class Enum, std::size_t N>
std::optional<Enum> find(std::array<std::string_view, N> const& names, std::string_view raw)
{
    for (std::size_t index = 0; index < N; ++index) {
        if (names[index] == raw) {
            return static_cast<Enum>(index);
        }
    }
    return std::nullopt;
}

template <class Enum, std::size_t N>
Enum decodeName(nlohmann::json const& json, std::array<std::string_view, N> const& names)
{
    auto const raw = json::decodeValue<std::string>(json);
    auto const value = find<Enum>(names, raw);
    if (!value) {
        throw json::JsonDecodeError::dataCorrupted("Valeur inconnue : " + raw);
    }
    return *value;
}

} // namespace

std::string_view rawValue(ShortcutModifier modifier) { return modifierNames.at(static_cast<std::size_t>(modifier)); }
std::string_view rawValue(ShortcutKey key) { return keyNames.at(static_cast<std::size_t>(key)); }
std::optional<ShortcutModifier> shortcutModifierFromRaw(std::string_view raw)
{
    return find<ShortcutModifier>(modifierNames, raw);
}
std::optional<ShortcutKey> shortcutKeyFromRaw(std::string_view raw) { return find<ShortcutKey>(keyNames, raw); }

void to_json(nlohmann::json& json, ShortcutModifier modifier) { json = std::string(rawValue(modifier)); }
void from_json(nlohmann::json const& json, ShortcutModifier& modifier)
{
    modifier = decodeName<ShortcutModifier>(json, modifierNames);
}
void to_json(nlohmann::json& json, ShortcutKey key) { json = std::string(rawValue(key)); }
void from_json(nlohmann::json const& json, ShortcutKey& key) { key = decodeName<ShortcutKey>(json, keyNames); }

void to_json(nlohmann::json& json, GlobalShortcut const& shortcut)
{
    json = nlohmann::json::object();
    json["modifiers"] = shortcut.modifiers;
    json["key"] = shortcut.key;
}

void from_json(nlohmann::json const& json, GlobalShortcut& shortcut)
{
    shortcut.modifiers = json::requiredField<std::set<ShortcutModifier>>(json, "modifiers");
    shortcut.key = json::requiredField<ShortcutKey>(json, "key");
}

} // namespace lumora
