/*
 * Keeps the raw value, title key and symbol of a settings tab together in one constant table.
 * Lookups by tab index that table directly, while the way back from a raw text scans it and gives
 * nothing when no row matches.
 */
#include "ui/pages/settings/SettingsTab.hpp"

#include "app/LocalizedCatalogStore.hpp"

namespace lumora {

namespace {

struct TabRow {
    SettingsTab tab;
    std::string_view raw, key, symbol;
};

// Row order must follow the order of the enumerators, because rowOf uses the enumerator's value as
// the index: automation has the value 2 and so reads the third row.
constexpr std::array<TabRow, 5> tabRows { {
    { SettingsTab::general, "general", "settings.category.general", "slider.horizontal.3" },
    { SettingsTab::dictation, "dictation", "settings.section.dictation", "mic" },
    { SettingsTab::automation, "automation", "settings.category.automation", "bolt" },
    { SettingsTab::account, "account", "settings.category.account", "person.crop.circle" },
    { SettingsTab::privacy, "privacy", "app.legal.privacy", "lock.shield" },
} };

TabRow const& rowOf(SettingsTab tab) { return tabRows[static_cast<std::size_t>(tab)]; }

} // namespace

std::string_view rawValue(SettingsTab tab) { return rowOf(tab).raw; }

std::optional<SettingsTab> settingsTabFromRawValue(std::string_view raw)
{
    for (auto const& row : tabRows) {
        if (row.raw == raw)
            return row.tab;
    }
    return std::nullopt;
}

std::string_view titleKey(SettingsTab tab) { return rowOf(tab).key; }

std::string title(SettingsTab tab) { return localizedText(titleKey(tab), uiLanguageCode()); }

std::string_view systemImage(SettingsTab tab) { return rowOf(tab).symbol; }

} // namespace lumora
