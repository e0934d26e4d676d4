#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace lumora {

// The interface appearance; stored only in the user default "orvalin.appearance", never in the library.
enum class AppearanceMode { system, light, dark };

std::span<AppearanceMode const> allAppearanceModes();
std::string_view rawValue(AppearanceMode mode);
std::optional<AppearanceMode> appearanceModeFromRaw(std::string_view raw);
// The stored text as the model reads it: raw values, then the former French titles
// ("Système", "Jour", "Sombre"); missing, empty or anything else gives `dark`.
AppearanceMode appearanceModeFromStored(std::optional<std::string_view> stored);

} // namespace lumora
