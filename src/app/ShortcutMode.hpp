#pragma once

#include <optional>
#include <span>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace lumora {

// How the dictation trigger behaves; the raw value is the stored form and the label shown.
enum class ShortcutMode { toggle, hold, holdOrDoubleTap };

std::span<ShortcutMode const> allShortcutModes();
std::string_view rawValue(ShortcutMode mode);
std::optional<ShortcutMode> shortcutModeFromRaw(std::string_view raw);

// JSON: the raw value; an unknown string reads as `toggle`, a non-string fails.
void to_json(nlohmann::json& json, ShortcutMode mode);
void from_json(nlohmann::json const& json, ShortcutMode& mode);

} // namespace lumora
