/*
 * Chooses the groups a settings tab shows and wraps them for display. The body settles the
 * dictation and general tabs itself, and for the others asks items() for an ordered list that
 * SettingsColumns lays out. The list is built from the model's current state, so its length and
 * the meeting lock can differ from one run to the next.
 */
#include "ui/pages/settings/SettingsSectionsColumn.hpp"

#include "app/LumoraModel.hpp"
#include "library/LibraryState.hpp"
#include "meetings/MeetingRecorder.hpp"
#include "platform/ui/Views.hpp"
#include "ui/pages/meetings/MeetingRetention.hpp"
#include "ui/pages/settings/SettingsAccountGroups.hpp"
#include "ui/pages/settings/SettingsAutomationSection.hpp"
#include "ui/pages/settings/SettingsColumns.hpp"
#include "ui/pages/settings/SettingsDestinationsSection.hpp"
#include "ui/pages/settings/SettingsDictationTab.hpp"
#include "ui/pages/settings/SettingsPrivacyGroups.hpp"
#include "ui/pages/settings/SettingsSyncGroups.hpp"
#include "ui/pages/settings/SettingsToneGroups.hpp"

namespace lumora {

std::vector<ui::View> SettingsSectionsColumn::items(LumoraModel& model, SettingsTab tab, std::string const& syncStatus)
{
    switch (tab) {
    case SettingsTab::general:
    case SettingsTab::dictation:
        // The body never asks for these two tabs; a direct caller gets an empty list.
        return {};
    case SettingsTab::automation: {
        std::vector<ui::View> items { SettingsAutomationSection {},
            ui::View(SettingsDestinationsSection {}).id("settings-destinations"),
            ui::View(SettingsAutoToneGroup {}).id("settings-auto-tone"),
            ui::View(SettingsVoiceCommandGroup {}).id("settings-voice-command") };
        // Added between the voice command and sync groups, so the automation tab has six items
        // without style profiles and seven with them.
        if (!model.library().applicationStyleProfiles->empty())
            items.push_back(ui::View(SettingsAppStylesGroup {}).id("settings-app-styles"));
        items.push_back(ui::View(SettingsSyncGroup { syncStatus }).id("settings-sync"));
        items.push_back(ui::View(SettingsDeveloperGroup {}).id("settings-developer"));
        return items;
    }
    case SettingsTab::account:
        return { ui::View(SettingsAccountGroup {}).id("settings-account"),
            ui::View(SettingsHelpGroup {}).id("settings-help") };
    case SettingsTab::privacy: {
        // Without a meeting store there is no recorder, and nothing to lock.
        auto const& recorder = model.meetingRecorder();
        // The null test must come first, since the recorder may be absent.
        bool const capturing = recorder && recorder->hasActiveSession();
        return { ui::View(SettingsPrivacyGroup {}).id("settings-privacy"),
            ui::View(MeetingRetentionSection { &model.meetingsLibrary(), capturing }).id("settings-meeting-retention"),
            ui::View(SettingsUsageMetricsGroup {}).id("settings-usage-metrics"),
            ui::View(SettingsCommandPreviewGroup {}).id("settings-command-preview") };
    }
    }
    return {};
}

ui::View SettingsSectionsColumn::body() const
{
    if (tab == SettingsTab::dictation)
        return SettingsDictationTab {};
    if (tab == SettingsTab::general)
        return ui::emptyView();
    // Fetched after the two early returns, which need no model.
    auto model = ui::environmentObject<LumoraModel>();
    // The tab's raw value in the id gives each tab's columns an identity of their own.
    return ui::View(SettingsColumns { items(*model, tab, syncStatus) })
        .id("settings-" + std::string(rawValue(tab)) + "-items");
}

} // namespace lumora
