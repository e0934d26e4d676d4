/*
 * Lists the shortcut modes and converts them to and from their French labels. rawValue indexes the
 * label array by enum value, while the reverse lookup goes through the listed modes and compares
 * whole labels.
 */
#include "app/ShortcutMode.hpp"

#include <array>
#include <string>

#include "platform/json/JsonFields.hpp"

namespace lumora {
namespace {

constexpr std::array<ShortcutMode, 3> shortcutModeCases { ShortcutMode::toggle, ShortcutMode::hold,
    ShortcutMode::holdOrDoubleTap };
// In enum order: hold is 1 and gives "Maintenir pour parler". After a label is reworded, settings
// stored under the old wording read as toggle.
constexpr std::array<std::string_view, 3> shortcutModeRaws { "Appuyer pour démarrer", "Maintenir pour parler",
    "Maintenir, ou double-appui pour les mains libres" };

} // namespace

std::span<ShortcutMode const> allShortcutModes() { return shortcutModeCases; }
std::string_view rawValue(ShortcutMode mode) { return shortcutModeRaws.at(static_cast<std::size_t>(mode)); }

std::optional<ShortcutMode> shortcutModeFromRaw(std::string_view raw)
{
    for (auto mode : shortcutModeCases) {
        if (rawValue(mode) == raw) {
            return mode;
        }
    }
    return std::nullopt;
}

void to_json(nlohmann::json& json, ShortcutMode mode) { json = std::string(rawValue(mode)); }

void from_json(nlohmann::json const& json, ShortcutMode& mode)
{
    mode = shortcutModeFromRaw(json::decodeValue<std::string>(json)).value_or(ShortcutMode::toggle);
}

} // namespace lumora
