/*
 * Converts shortcut modifiers and keys between enum values, stored names, labels and physical key
 * codes, and validates, saves, loads and hashes whole shortcuts. An enum value doubles as the
 * index into the name and key-code tables, so a case added or moved in the enum must be added or
 * moved at the same place there. Letters follow the keyboard layout passed in, with the ANSI table
 * as fallback; space and digits go by that table.
 */
#include "system/GlobalShortcut.hpp"

#include <algorithm>
#include <array>

#include "platform/json/JsonFields.hpp"
#include "system/GlobalShortcutError.hpp"
#include "system/KeyboardLayout.hpp"

namespace lumora {
namespace {

constexpr std::array<std::string_view, 4> modifierNames { "command", "option", "control", "shift" };
// A list one name short would still compile and end in an empty name. Space is 0, a to z are 1 to
// 26, zero to nine are 27 to 36.
constexpr std::array<std::string_view, 37> keyNames { "space", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k",
    "l", "m", "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "zero", "one", "two", "three", "four",
    "five", "six", "seven", "eight", "nine" };

// Exact, case-sensitive search; the position found becomes the enum value, so "control" at index 2
// gives ShortcutModifier::control.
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

// The ANSI position of each key, in case order (space first).
constexpr std::array<std::uint32_t, 37> ansiKeyCodes { 49, 0, 11, 8, 2, 14, 3, 5, 4, 34, 38, 40, 37, 46, 45, 31, 35, 12,
    15, 1, 17, 32, 9, 13, 7, 16, 6, 29, 18, 19, 20, 21, 23, 22, 26, 28, 25 };

bool isLetter(ShortcutKey key) { return key >= ShortcutKey::a && key <= ShortcutKey::z; }
bool isShortcutDigit(ShortcutKey key) { return key >= ShortcutKey::zero && key <= ShortcutKey::nine; }

} // namespace

std::string_view rawValue(ShortcutModifier modifier) { return modifierNames.at(static_cast<std::size_t>(modifier)); }
std::string_view rawValue(ShortcutKey key) { return keyNames.at(static_cast<std::size_t>(key)); }
std::optional<ShortcutModifier> shortcutModifierFromRaw(std::string_view raw)
{
    return find<ShortcutModifier>(modifierNames, raw);
}
std::optional<ShortcutKey> shortcutKeyFromRaw(std::string_view raw) { return find<ShortcutKey>(keyNames, raw); }

std::string displayLabel(ShortcutKey key)
{
    if (key == ShortcutKey::space) {
        return "Espace";
    }
    if (isShortcutDigit(key)) {
        // Distance from the first case of the run: three is 30 and zero is 27, giving '3'. Letters
        // work the same way below: w is 23 and a is 1, giving 'A' + 22, 'W'.
        return std::string(1, static_cast<char>('0' + (static_cast<int>(key) - static_cast<int>(ShortcutKey::zero))));
    }
    return std::string(1, static_cast<char>('A' + (static_cast<int>(key) - static_cast<int>(ShortcutKey::a))));
}

std::uint32_t keyCode(ShortcutKey key, events::KeyboardLayoutSource const& layout)
{
    if (isLetter(key)) {
        // A letter's raw value is the character itself, so it can be looked up as typed text. On a
        // French AZERTY layout, a is found at code 12, not at its ANSI code 0.
        if (auto found = keyCodeForCharacter(rawValue(key), layout)) {
            return *found;
        }
    }
    return ansiKeyCodes.at(static_cast<std::size_t>(key));
}

std::optional<ShortcutKey> shortcutKeyFromKeyCode(std::uint32_t keyCode, events::KeyboardLayoutSource const& layout)
{
    if (auto typed = characterForKeyCode(keyCode, layout)) {
        // Only letters can match: no key's raw value is a single space or digit.
        if (auto key = shortcutKeyFromRaw(*typed)) {
            return key;
        }
    }
    // Reached when the key types nothing or something that is no key name. Code 18 is at index 28
    // and gives one, even where the layout types & there.
    auto found = std::find(ansiKeyCodes.begin(), ansiKeyCodes.end(), keyCode);
    if (found == ansiKeyCodes.end()) {
        return std::nullopt;
    }
    return static_cast<ShortcutKey>(found - ansiKeyCodes.begin());
}

std::string GlobalShortcut::displayName() const
{
    std::string name;
    // Tested one by one because the set iterates in enum order, command first, which is not the
    // display order.
    if (modifiers.contains(ShortcutModifier::control)) {
        name += "⌃";
    }
    if (modifiers.contains(ShortcutModifier::option)) {
        name += "⌥";
    }
    if (modifiers.contains(ShortcutModifier::shift)) {
        name += "⇧";
    }
    if (modifiers.contains(ShortcutModifier::command)) {
        name += "⌘";
    }
    return name + displayLabel(key);
}

GlobalShortcut const& GlobalShortcut::defaultDictation()
{
    static GlobalShortcut const shortcut { { ShortcutModifier::control, ShortcutModifier::option }, ShortcutKey::w };
    return shortcut;
}

std::vector<GlobalShortcut> GlobalShortcut::validatedList(std::vector<GlobalShortcut> const& shortcuts)
{
    std::vector<GlobalShortcut> unique;
    for (auto const& shortcut : shortcuts) {
        if (std::find(unique.begin(), unique.end(), shortcut) == unique.end()) {
            unique.push_back(shortcut);
        }
    }
    // Counted after repeats are dropped, so five entries with one repeat pass as four. This check
    // comes before the modifier check and decides which error is thrown when both apply.
    if (unique.size() > maximumCount) {
        throw GlobalShortcutError(GlobalShortcutError::Kind::limitReached);
    }
    if (std::any_of(unique.begin(), unique.end(), [](GlobalShortcut const& s) { return s.modifiers.empty(); })) {
        throw GlobalShortcutError(GlobalShortcutError::Kind::modifierRequired);
    }
    return unique;
}

// Without these overloads the JSON library would write the enum as a number, tying stored data to
// the order of the cases.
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
    // An empty set is accepted here; validatedList is what refuses it.
    shortcut.modifiers = json::requiredField<std::set<ShortcutModifier>>(json, "modifiers");
    shortcut.key = json::requiredField<ShortcutKey>(json, "key");
}

} // namespace lumora

std::size_t std::hash<lumora::GlobalShortcut>::operator()(lumora::GlobalShortcut const& shortcut) const noexcept
{
    std::size_t bits = 0;
    for (auto modifier : shortcut.modifiers) {
        bits |= std::size_t { 1 } << static_cast<int>(modifier);
    }
    // Four modifier bits with the key above them, so distinct shortcuts get distinct hashes: ⌃⌥W
    // is 23 << 4 | 6, or 374.
    return (static_cast<std::size_t>(shortcut.key) << 4) | bits;
}
