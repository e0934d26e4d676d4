#pragma once

#include <string>
#include <vector>

#include "platform/ui/View.hpp"
#include "ui/pages/settings/SettingsTab.hpp"

namespace lumora {

class LumoraModel;

// The groups a tab shows after the general ones, in the page's columns: the dictation groups, the automation
// groups (the per-application styles only while one exists), the account and help groups, or the privacy groups
// with the meeting retention, locked while a meeting is recorded. Nothing on the general tab.
struct SettingsSectionsColumn {
    SettingsTab tab = SettingsTab::general;
    std::string syncStatus;

    // The tab's items in order, each one cell of the columns.
    static std::vector<ui::View> items(LumoraModel& model, SettingsTab tab, std::string const& syncStatus);

    ui::View body() const;
    friend bool operator==(SettingsSectionsColumn const&, SettingsSectionsColumn const&) = default;
};

} // namespace lumora
