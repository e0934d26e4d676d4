/*
 * Builds the general tab from groups that each fetch the model from the environment, so the tab
 * hands them no data. Row builders pair a label and the current value with a control whose binding
 * reads and writes the model or the automation object. Those handlers run after the builder has
 * returned, so they hold shared pointers by value. Engine and automatic insertion changes are
 * followed by the shared policy and save steps through onChange, while a microphone choice goes
 * through its own rule. Rows that need the automation object are left out without it.
 */
#include "ui/pages/settings/SettingsGeneralTab.hpp"

#include <string>
#include <vector>

#include "account/AccountState.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "audio/CaptureState.hpp"
#include "dictation/EngineState.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "platform/ui/Views.hpp"
#include "system/AutomationSettingsModel.hpp"
#include "system/GlobeKeyCallout.hpp"
#include "ui/components/AdaptiveActionLine.hpp"
#include "ui/components/SettingRow.hpp"
#include "ui/pages/settings/SettingsColumns.hpp"
#include "ui/pages/settings/SettingsGeneralRules.hpp"
#include "ui/pages/settings/SettingsGroup.hpp"
#include "ui/pages/settings/SettingsKeptItem.hpp"
#include "ui/pages/settings/ShortcutComboList.hpp"
#include "ui/shell/DesignColor.hpp"
#include "ui/shell/LanguageSelectionMenuItems.hpp"

namespace lumora {

namespace {

std::string generalText(std::string_view key) { return localizedText(key, uiLanguageCode()); }

// Takes text keys, not texts, and looks both up in the interface language at each drawing.
SettingsGroup generalGroup(std::string_view titleKey, std::string_view subtitleKey, std::vector<ui::View> rows)
{
    SettingsGroup group;
    group.title = generalText(titleKey);
    group.subtitle = generalText(subtitleKey);
    group.content = std::move(rows);
    return group;
}

ui::View borderDivider()
{
    ui::Frame line;
    // Equal minimum and maximum pin the line to one point in height, while the open maximum width
    // lets it stretch across the group.
    line.minHeight = 1;
    line.maxHeight = 1;
    line.maxWidth = ui::kInfinity;
    return ui::color(DesignSystem::hairline.resolved()).frame(line);
}

// Takes a plain reference, unlike the rows below, because nothing here keeps the model in a
// handler: the menu's items are a view of their own and are handed nothing.
ui::View spokenLanguageRow(LumoraModel& model)
{
    auto const mode = *model.library().languageMode;
    auto const value = SettingsGeneralRules::spokenLanguageValue(mode);
    auto const label = generalText("settings.spokenLanguage.label");
    auto const control = ui::menu(menuLabel(mode), { LanguageSelectionMenuItems {} })
                             .buttonStyle(ui::ButtonStyle::borderless)
                             .lineLimit(1)
                             .fixedSize()
                             .accessibilityLabel(label)
                             .accessibilityValue(value)
                             .accessibilityHint(generalText("settings.spokenLanguage.hint"))
                             .id("settings-spoken-language");
    return SettingRow { label, value, std::nullopt, false, control };
}

ui::View microphoneRow(std::shared_ptr<LumoraModel> const& model)
{
    auto const label = generalText("settings.general.microphone.label");
    // The value names the microphone in use, or the system default when there is none. The picker
    // below shows the head of the priority order instead, so the two come from different states.
    auto const value
        = model->capture().activeMicrophoneName->value_or(generalText("settings.microphones.macosDefault"));
    auto const& devices = *model->capture().microphoneDevices;
    ui::View control;
    // With no device there is nothing to pick, so a button that looks for microphones again takes
    // the picker's place.
    if (devices.empty()) {
        control = ui::button(generalText("settings.microphones.refresh"), [model] {
            model->capture().refreshMicrophones();
        }).id("settings-microphones-refresh");
    } else {
        std::vector<ui::PickerOption> options;
        for (auto const& device : devices)
            options.push_back({ device.id, device.name });
        // The getter reads the order anew at each call and gives an empty id for an empty order,
        // since front() on an empty vector is undefined. The setter leaves the reordering to
        // chooseMicrophone, which ignores an id that the order does not hold.
        ui::Binding<std::string> selection(
            [model] {
                auto const& order = *model->capture().microphoneOrder;
                return order.empty() ? std::string() : order.front();
            },
            [model](std::string id) { SettingsGeneralRules::chooseMicrophone(*model, id); });
        control = ui::picker(label, selection, std::move(options))
                      .fixedSize()
                      .accessibilityLabel(label)
                      .id("settings-microphone");
    }
    return SettingRow { label, value, std::nullopt, false, control };
}

ui::View engineRow(std::shared_ptr<LumoraModel> const& model)
{
    auto const label = generalText("settings.engine.label");
    auto const current = *model->engines().asrProviderPreference;
    std::vector<ui::PickerOption> options;
    // The options follow the current team policy, so cloud only is missing from the picker while
    // the workspace forbids cloud transcription. The raw value serves as the option's id and has
    // to match what the binding below returns.
    for (auto const item : SettingsGeneralRules::engineMenuItems(*model->account().teamPolicy))
        options.push_back({ std::string(rawValue(item)), SettingsGeneralRules::engineLabel(item) });
    ui::Binding<std::string> selection(
        [model] { return std::string(rawValue(*model->engines().asrProviderPreference)); },
        [model](std::string raw) {
            // A raw value that names no preference is dropped, and the setting stays as it was.
            if (auto const preference = fromRawValue<ASRProviderPreference>(raw))
                model->engines().asrProviderPreference = *preference;
        });
    auto const control = ui::picker(label, selection, std::move(options))
                             .fixedSize()
                             .id("settings-engine")
                             .onChange<ASRProviderPreference>(
                                 current, [model](ASRProviderPreference const&, ASRProviderPreference const&) {
                                     // The follow-up hangs on the preference itself and not on the
                                     // binding's setter, which only writes. By the time it runs,
                                     // the new value is in the model for the policies to judge and
                                     // the library to save.
                                     SettingsGeneralRules::settingsFollowUp(*model);
                                 });
    return SettingRow { label, SettingsGeneralRules::engineLabel(current), std::nullopt, true, control };
}

// Works like the engine row: the binding writes the model, and the watched value triggers the
// policies and the save.
ui::View autoInsertRow(std::shared_ptr<LumoraModel> const& model)
{
    auto const label = generalText("settings.dictation.autoInsertEnd");
    ui::Binding<bool> isOn(
        [model] { return *model->insertion().autoInsert; }, [model](bool on) { model->insertion().autoInsert = on; });
    auto const control = ui::toggle(label, isOn)
                             .disabled(!SettingsGeneralRules::autoInsertEditable(*model))
                             .id("settings-auto-insert")
                             .onChange<bool>(*model->insertion().autoInsert,
                                 [model](bool const&, bool const&) { SettingsGeneralRules::settingsFollowUp(*model); });
    return SettingRow { label, std::nullopt, std::nullopt, true, control };
}

ui::View appearanceRow(std::shared_ptr<LumoraModel> const& model)
{
    auto const label = generalText("settings.section.appearance");
    // Shared by the options and the row's value, so the picked entry and the text beside it read
    // the same. A value outside the three modes gives an empty text.
    auto const titleOf = [](AppearanceMode mode) {
        switch (mode) {
        case AppearanceMode::system:
            return generalText("settings.theme.system");
        case AppearanceMode::light:
            return generalText("settings.theme.day");
        case AppearanceMode::dark:
            return generalText("settings.theme.dark");
        }
        return std::string();
    };
    std::vector<ui::PickerOption> options;
    for (auto const mode : allAppearanceModes())
        options.push_back({ std::string(rawValue(mode)), titleOf(mode) });
    ui::Binding<std::string> selection([model] { return std::string(rawValue(*model->appearanceMode)); },
        [model](std::string raw) {
            // Looks the mode up by its raw value, and a text that matches none changes nothing.
            // The change goes through setAppearanceMode instead of an assignment to the state.
            for (auto const mode : allAppearanceModes()) {
                if (rawValue(mode) == raw)
                    model->setAppearanceMode(mode);
            }
        });
    auto const control = ui::picker(label, selection, std::move(options)).fixedSize().id("settings-appearance");
    return SettingRow { label, titleOf(*model->appearanceMode), std::nullopt, false, control };
}

// Needs an automation object that is not null, which the application group checks before calling.
// The handlers share its ownership, so it outlives the drawing that made them.
ui::View launchAtLoginRow(std::shared_ptr<AutomationSettingsModel> const& automation)
{
    auto const label = generalText("settings.startup.launchAtLogin");
    ui::Binding<bool> isOn([automation] { return automation->launchesAtLogin(); },
        [automation](bool on) { automation->setLoginItemEnabled(on); });
    // The login item's state gives both the row's text and whether the toggle can be used, while
    // the toggle's position comes from launchesAtLogin. Only the unavailable state disables it: a
    // login item that waits for approval can still be switched off here.
    auto const state = *automation->loginItemState;
    auto const control = ui::toggle(label, isOn)
                             .disabled(state == AutomationSettingsModel::LoginItemState::unavailable)
                             .id("settings-launch-at-login");
    return SettingRow { label, title(state), std::nullopt, true, control };
}

} // namespace

// The groups are packed in this order, so the dictation group is placed first. The fixed ids keep
// the groups apart from one another.
ui::View SettingsGeneralTab::body() const
{
    return ui::View(SettingsColumns { { ui::View(SettingsGeneralDictationGroup {}).id("settings-general-dictation"),
                        ui::View(SettingsGeneralInputGroup {}).id("settings-general-input"),
                        ui::View(SettingsGeneralApplicationGroup {}).id("settings-general-app") } })
        .id("settings-general");
}

ui::View SettingsGeneralDictationGroup::body() const
{
    auto model = ui::environmentObject<LumoraModel>();
    std::vector<ui::View> shortcuts;
    // Only the dictation shortcut depends on the automation object. The callout below is added in
    // either case, so the column is never empty.
    if (auto const& settings = automation.get()->get(*model)) {
        shortcuts.push_back(ShortcutComboList { settings, AutomationSettingsModel::ShortcutTarget::dictation(),
            generalText("settings.shortcut.dictation.label"), generalText("settings.shortcut.dictation.detail") });
    }
    shortcuts.push_back(GlobeKeyCallout {});
    return generalGroup("settings.section.dictation", "settings.general.dictation.subtitle",
        { spokenLanguageRow(*model), borderDivider(),
            ui::column(std::move(shortcuts), ui::HAlign::leading, 8).padding({ 12, 0, 12, 0 }) });
}

ui::View SettingsGeneralInputGroup::body() const
{
    auto model = ui::environmentObject<LumoraModel>();
    // This body fetches the model but reads none of its states. Each row reads its own inside its
    // closure, which holds the shared model, and the names tell the kept rows apart.
    return generalGroup("settings.general.transcription.title", "settings.general.transcription.subtitle",
        { SettingsKeptItem { "microphone", [model] { return microphoneRow(model); } },
            SettingsKeptItem { "engine", [model] { return engineRow(model); } },
            SettingsKeptItem { "auto-insert", [model] { return autoInsertRow(model); } } });
}

// Appearance comes from the model and is there in any case. The login item's toggle and its
// follow-up messages share one automation object, so a change made through the toggle is what the
// messages report on.
ui::View SettingsGeneralApplicationGroup::body() const
{
    auto model = ui::environmentObject<LumoraModel>();
    std::vector<ui::View> rows { appearanceRow(model) };
    auto const& settings = automation.get()->get(*model);
    if (settings) {
        rows.push_back(launchAtLoginRow(settings));
        // Added even when there is nothing to report; it decides in its own body whether anything
        // shows.
        rows.push_back(SettingsLoginItemFollowUp { settings });
    }
    auto group = ui::View(generalGroup("settings.general.app.title", "settings.general.app.subtitle", std::move(rows)));
    // Without an automation object there is no login state to ask for, and the handler below would
    // call through a null pointer.
    if (!settings)
        return group;
    // The user can allow or remove login items in System Settings while this page is closed, so
    // the state is asked again each time the group appears. The handler keeps its own shared
    // pointer to the object.
    return group.onAppear([settings] { settings->refreshLoginItemState(); });
}

// Shows up to two independent messages, the request for approval and the last error, and both can
// stand together. With neither, the group is empty. It reads the object without a null check, so
// it may only be made with a valid one.
ui::View SettingsLoginItemFollowUp::body() const
{
    auto const accent = DesignSystem::accent.resolved();
    std::vector<ui::View> parts;
    if (*automation->loginItemState == AutomationSettingsModel::LoginItemState::requiresApproval) {
        // A lambda cannot capture a member by name and would hold this view's address instead. The
        // local copy lets the button's handler share ownership of the automation object and not
        // depend on the view.
        auto const settings = automation;
        parts.push_back(ui::View(
            AdaptiveActionLine { [accent] {
                                    return ui::text(generalText("settings.loginItem.requiresApproval"))
                                        .font(ui::Font::system(12))
                                        .foreground(accent);
                                },
                [settings] {
                    return ui::button(generalText("settings.loginItem.openSystemSettings"), [settings] {
                        settings->openLoginItemSettings();
                    }).id("settings-login-open");
                } }).padding({ 8, 0, 8, 0 }));
    }
    if (auto const& error = *automation->loginItemError) {
        parts.push_back(ui::text(*error)
                            .font(ui::Font::system(12))
                            .foreground(accent)
                            .padding({ 8, 0, 8, 0 })
                            .id("settings-login-error"));
    }
    return ui::group(std::move(parts));
}

} // namespace lumora
