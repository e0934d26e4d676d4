#pragma once

#include <string>

#include "platform/ui/View.hpp"
#include "ui/pages/settings/SettingsTab.hpp"

namespace lumora {

// The groups a tab shows after the general ones: the dictation groups on the dictation tab, the automation group on
// the automation tab; the other tabs' groups are still to come, and say so outside a search.
struct SettingsSectionsColumn {
    SettingsTab tab = SettingsTab::general;
    std::string syncStatus;

    ui::View body() const;
    friend bool operator==(SettingsSectionsColumn const&, SettingsSectionsColumn const&) = default;
};

// The line of a tab whose groups are still to come. Alone in reading the query, so that a keystroke leaves the
// tabs around it as they are.
struct SettingsPendingLine {
    SettingsTab tab = SettingsTab::general;

    ui::View body() const;
    friend bool operator==(SettingsPendingLine const&, SettingsPendingLine const&) = default;
};

} // namespace lumora
