#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace lumora {

// The five tabs of the settings surface, in the order of the tab bar and of the search results.
enum class SettingsTab { general, dictation, automation, account, privacy };

inline constexpr std::array<SettingsTab, 5> allSettingsTabs { SettingsTab::general, SettingsTab::dictation,
    SettingsTab::automation, SettingsTab::account, SettingsTab::privacy };

std::string_view rawValue(SettingsTab tab);
// Nothing for a text that is not one of the five raw values.
std::optional<SettingsTab> settingsTabFromRawValue(std::string_view raw);
std::string_view titleKey(SettingsTab tab);
// The title in the interface language, looked up at each call.
std::string title(SettingsTab tab);
std::string_view systemImage(SettingsTab tab);

} // namespace lumora
