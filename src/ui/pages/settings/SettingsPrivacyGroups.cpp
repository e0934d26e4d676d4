/*
 * Builds three settings groups: dictation audio, local history with the usage metrics and data
 * actions, and the lifetime of command previews. Each body takes the model from the environment
 * and wraps the rows that read it in kept items, so a changed value remakes the row that read it
 * and not its neighbours. The pickers work on strings: a setter turns the chosen string back into
 * a value, drops one that is unknown or already set, stores the rest in the model and then runs
 * the follow-up. That order matters, because the follow-ups are not passed the new value.
 */
#include "ui/pages/settings/SettingsPrivacyGroups.hpp"

#include <memory>
#include <string>
#include <vector>

#include "account/AccountState.hpp"
#include "account/AccountTasks.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "audio/DictationAudioRetention.hpp"
#include "diagnostics/LocalRetentionMode.hpp"
#include "dictation/DictationState.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "platform/text/TextFolding.hpp"
#include "platform/ui/Views.hpp"
#include "ui/components/AdaptiveActionLine.hpp"
#include "ui/components/SettingRow.hpp"
#include "ui/pages/NamedPlaceholders.hpp"
#include "ui/pages/settings/SettingsGeneralRules.hpp"
#include "ui/pages/settings/SettingsGroup.hpp"
#include "ui/pages/settings/SettingsKeptItem.hpp"
#include "ui/shell/ConfirmingDestructiveButton.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {

namespace {

std::string privacyText(std::string_view key) { return localizedText(key, uiLanguageCode()); }

std::string localRetentionLabel(LocalRetentionMode mode)
{
    // There is no default case, so a compiler that checks enum switches can point here when a mode
    // is added.
    switch (mode) {
    case LocalRetentionMode::forever:
        return privacyText("settings.localRetention.forever");
    case LocalRetentionMode::twentyFourHours:
        return privacyText("settings.localRetention.twentyFourHours");
    case LocalRetentionMode::never:
        return privacyText("settings.localRetention.never");
    }
    // Reached only by a value outside the listed modes, which gets an empty label.
    return {};
}

std::string lifetimeLabel(int minutes)
{
    // Every number other than 1, 5 and 10 gets the text for 30 minutes, so a new entry in
    // lifetimeChoices needs its own case or its option would read like the one for 30.
    switch (minutes) {
    case 1:
        return privacyText("settings.commandPreview.minute1");
    case 5:
        return privacyText("settings.commandPreview.minutes5");
    case 10:
        return privacyText("settings.commandPreview.minutes10");
    default:
        return privacyText("settings.commandPreview.minutes30");
    }
}

ui::View audioStatusLine(std::shared_ptr<LumoraModel> const& model)
{
    // Both outcomes carry the same id, so the line is found under one name whether or not audio is
    // kept.
    if (model->library().retainsDictationAudio()) {
        // The option's title is lowercased before it fills the `retention` place in the sentence.
        auto const retention = text::lowercased(title(*model->library().dictationAudioRetention));
        return ui::label(
            fillingNamedPlaceholders(privacyText("settings.privacy.audioKept"), { { "retention", retention } }),
            "waveform.circle.fill")
            .foreground(ui::Color::rgb(0.95, 0.55, 0.12))
            .id("privacy-audio-status");
    }
    return ui::label(privacyText("settings.privacy.audioNotKept"), "checkmark.shield.fill")
        .foreground(ui::Color::rgb(0.2, 0.68, 0.35))
        .id("privacy-audio-status");
}

ui::View dictationAudioRow(std::shared_ptr<LumoraModel> const& model)
{
    auto const label = privacyText("settings.dictationAudio.label");
    // A copy taken when the row is made. The picker's getter and the row's value text both use it,
    // so they agree with each other, while the setter below compares with the live value.
    auto const current = *model->library().dictationAudioRetention;
    std::vector<ui::PickerOption> options;
    for (auto const retention : allDictationAudioRetentions)
        options.push_back({ std::string(rawValue(retention)), title(retention) });
    ui::Binding<std::string> selection([current] { return std::string(rawValue(current)); },
        [model](std::string raw) {
            auto const chosen = dictationAudioRetention(raw);
            // An unknown string or the value already in force ends here, so the follow-up runs
            // only for a real change.
            if (!chosen || *chosen == *model->library().dictationAudioRetention)
                return;
            // Must come before the call below, which takes no argument and can learn the new value
            // only from the model.
            model->library().dictationAudioRetention = *chosen;
            model->library().dictationAudioRetentionDidChange();
        });
    auto const& policy = *model->account().teamPolicy;
    // Either policy locks the picker by itself, and so does a recording in progress, whatever the
    // policy says.
    bool const locked = policy.disableLocalHistory || policy.zeroDataRetention || *model->dictation().isRecording;
    auto const control = ui::picker(label, selection, std::move(options))
                             .fixedSize()
                             .accessibilityLabel(label)
                             .disabled(locked)
                             .id("privacy-dictation-audio");
    return SettingRow { label, title(current), privacyText("settings.dictationAudio.retentionDetail"), true, control };
}

ui::View localRetentionRow(std::shared_ptr<LumoraModel> const& model)
{
    auto const label = privacyText("settings.localRetention.label");
    auto const current = *model->localRetentionMode;
    std::vector<ui::PickerOption> options;
    // The order of this list is the order of the options in the picker.
    for (auto const mode :
        { LocalRetentionMode::forever, LocalRetentionMode::twentyFourHours, LocalRetentionMode::never })
        options.push_back({ std::string(rawValue(mode)), localRetentionLabel(mode) });
    ui::Binding<std::string> selection([current] { return std::string(rawValue(current)); },
        [model](std::string raw) {
            auto const chosen = fromRawValue<LocalRetentionMode>(raw);
            if (!chosen || *chosen == *model->localRetentionMode)
                return;
            // The new mode is stored first so that the steps after it can see it. Team policy is
            // applied before local retention is enforced, and the library is saved last, after
            // both have run.
            model->localRetentionMode = *chosen;
            model->account().enforceTeamPolicy();
            model->insertion().enforceLocalRetention();
            model->library().saveLibrary();
        });
    auto const control = ui::picker(label, selection, std::move(options))
                             .fixedSize()
                             .accessibilityLabel(label)
                             .disabled(model->account().teamPolicy->disableLocalHistory)
                             .id("privacy-local-retention");
    return SettingRow { label, localRetentionLabel(current), std::nullopt, false, control };
}

// Serves both metric switches: `aggregated` selects the title, the model's flag, the follow-up,
// the id and the detail text together.
ui::View metricSwitchRow(std::shared_ptr<LumoraModel> const& model, bool aggregated)
{
    auto const title = privacyText(aggregated ? "settings.metrics.aggregated" : "settings.metrics.productToggle");
    // Refers to the model's own member and not to a copy. The closures below bind to that member,
    // so they read the live value after this function has returned, and the model must outlive
    // them.
    auto& flag = aggregated ? model->aggregatedTelemetryEnabled : model->productMetricsEnabled;
    ui::Binding<bool> isOn([&flag] { return *flag; },
        [model, aggregated, &flag](bool on) {
            // Setting the same value again does nothing, so no follow-up runs.
            if (on == *flag)
                return;
            flag = on;
            // The two flags have different follow-ups; either one runs after the flag is stored.
            if (aggregated)
                model->aggregatedTelemetryChanged();
            else
                SettingsGeneralRules::settingsFollowUp(*model);
        });
    auto const control = ui::toggle(title, isOn)
                             .accessibilityLabel(title)
                             .disabled(model->account().teamPolicy->disableAggregateMetrics)
                             .id(aggregated ? "privacy-metrics-aggregated" : "privacy-metrics-product");
    return SettingRow { title, std::nullopt,
        privacyText(aggregated ? "settings.metrics.aggregated.bothRequired" : "settings.metrics.upload.detail"), true,
        control };
}

// Reads no model values while it is being built; the model is used only when a button acts.
ui::View dataActions(std::shared_ptr<LumoraModel> const& model)
{
    AdaptiveActionLine line;
    line.leading = [model] {
        // The export is handed to the account's tasks to run, so pressing the button does not wait
        // for it here.
        return ui::button(privacyText("settings.metrics.processingLog"), [model] {
            model->account().accountTasks().start(model->insertion().exportProcessingLog());
        }).id("privacy-processing-log");
    };
    line.trailing = [model] {
        // Looked up each time this closure runs, then copied into the button's face closure, which
        // may be called later.
        auto const face = privacyText("settings.data.purge.action");
        // The purge is passed to the confirming button as its action, along with the title,
        // message and label of the confirmation; nothing is cleared while the view is built.
        return ui::View(
            ConfirmingDestructiveButton { privacyText("settings.data.purge.confirmTitle"),
                privacyText("settings.data.purge.confirmMessage"), privacyText("settings.data.purge.confirmAction"),
                [model] { model->insertion().clearLocalData(); }, [face] { return ui::text(face); } })
            .id("privacy-purge");
    };
    return line;
}

} // namespace

ui::View SettingsPrivacyGroup::body() const
{
    auto model = ui::environmentObject<LumoraModel>();
    // The keys are constant because the builders take nothing but the model. A builder that came
    // to use another outside value would need it in its key, or the item would compare equal and
    // keep its old content.
    return settingsGroup("settings.privacy.panelTitle", "settings.privacy.panelSubtitle",
        { SettingsKeptItem { "status", [model] { return audioStatusLine(model); } },
            ui::text(privacyText("settings.privacy.engineNote"))
                .font(ui::Font::forStyle(ui::TextStyle::caption))
                .foreground(DesignSystem::secondaryText.resolved())
                .fixedSize(false, true),
            SettingsKeptItem { "audio", [model] { return dictationAudioRow(model); } } });
}

ui::View SettingsUsageMetricsGroup::body() const
{
    auto model = ui::environmentObject<LumoraModel>();
    // The history, product and aggregated rows are kept items because each reads model values. The
    // action line reads none when built, so it is passed directly.
    return settingsGroup("settings.usageMetrics.title", "settings.usageMetrics.subtitle",
        { SettingsKeptItem { "history", [model] { return localRetentionRow(model); } },
            SettingsKeptItem { "product", [model] { return metricSwitchRow(model, false); } },
            SettingsKeptItem { "aggregated", [model] { return metricSwitchRow(model, true); } }, dataActions(model) });
}

ui::View SettingsCommandPreviewGroup::body() const
{
    auto model = ui::environmentObject<LumoraModel>();
    // Captures the shared model by value, since the kept item calls it after this body has
    // returned.
    auto const row = [model] {
        auto const label = privacyText("settings.commandPreview.lifetime");
        auto const current = *model->insertion().commandPreviewLifetimeMinutes;
        std::vector<ui::PickerOption> options;
        for (int const minutes : lifetimeChoices)
            options.push_back({ std::to_string(minutes), lifetimeLabel(minutes) });
        ui::Binding<std::string> selection([current] { return std::to_string(current); },
            [model](std::string raw) {
                // Finds the choice whose text equals the picked string. With 10 stored and 5 among
                // the choices, "5" passes over the others, stores 5 and runs the follow-up; "10"
                // changes nothing, and a text that matches no choice is ignored.
                for (int const minutes : lifetimeChoices) {
                    if (std::to_string(minutes) != raw || minutes == *model->insertion().commandPreviewLifetimeMinutes)
                        continue;
                    model->insertion().commandPreviewLifetimeMinutes = minutes;
                    SettingsGeneralRules::settingsFollowUp(*model);
                }
            });
        auto const control = ui::picker(label, selection, std::move(options))
                                 .fixedSize()
                                 .accessibilityLabel(label)
                                 .id("privacy-command-preview");
        // Filled from the stored number and not from lifetimeLabel, so a stored value outside the
        // choices, say 7, is put into the text as 7 and not as 30.
        auto const value = fillingNamedPlaceholders(
            privacyText("settings.commandPreview.lifetimeValue"), { { "minutes", std::to_string(current) } });
        return ui::View(SettingRow { label, value, std::nullopt, false, control });
    };
    return settingsGroup("settings.commandPreview.panelTitle", "settings.commandPreview.subtitle",
        { SettingsKeptItem { "lifetime", row } });
}

} // namespace lumora
