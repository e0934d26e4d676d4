/*
 * Builds the dictation group of the settings as a list of items in a fixed order. Rows read the
 * model through closures and write in one of two ways: straight to a published setting, with
 * settingsFollowUp() run on the change, or through a setter of the onboarding or library state.
 * The panel's body wraps the rows in kept items, each with a key and a maker, and itself reads the
 * settings that decide whether the accessibility callout and the target language appear. The
 * states for the gallery sheet and the engine section are written into their items' keys.
 */
#include "ui/pages/settings/DictationBasicsPanel.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/AccountState.hpp"
#include "app/LanguageMode.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "dictation/EngineState.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "library/OnboardingState.hpp"
#include "overlay/DictationOverlayStylePreview.hpp"
#include "platform/ui/Views.hpp"
#include "ui/components/AdaptiveActionLine.hpp"
#include "ui/components/FieldLabel.hpp"
#include "ui/components/SettingRow.hpp"
#include "ui/pages/onboarding/PermissionCallout.hpp"
#include "ui/pages/settings/DictationLocalEnginePanel.hpp"
#include "ui/pages/settings/DictationOverlayGallerySheet.hpp"
#include "ui/pages/settings/SettingsDictationRules.hpp"
#include "ui/pages/settings/SettingsGeneralRules.hpp"
#include "ui/pages/settings/SettingsGroup.hpp"
#include "ui/pages/settings/SettingsKeptItem.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {
namespace {

using Model = std::shared_ptr<LumoraModel>;

// Looks the interface language up on each call, so a row that is made again takes its text in the
// language then set.
std::string basicsText(std::string_view key) { return localizedText(key, uiLanguageCode()); }

// A switch over a published setting, followed up (managed configuration, policy, library) after each change.
ui::View followedUpSwitch(Model const& model, std::string const& label, ui::Published<bool>& setting,
    std::string const& id, bool enabled = true)
{
    // The closures outlive this call, so they keep the setting's address. The model captured
    // beside it keeps that address valid, provided the setting belongs to the same model.
    auto* bound = &setting;
    ui::Binding<bool> isOn([model, bound] { return **bound; }, [model, bound](bool on) { *bound = on; });
    // The follow-up hangs on the value and not on the binding's setter, so a change made elsewhere
    // sets it off too while the switch is shown.
    return ui::toggle(label, isOn)
        .accessibilityLabel(label)
        .disabled(!enabled)
        .id(id)
        .onChange<bool>(
            *setting, [model](bool const&, bool const&) { SettingsGeneralRules::settingsFollowUp(*model); });
}

ui::View liveInsertionRow(Model const& model)
{
    auto const label = basicsText("settings.liveInsertion.label");
    bool const granted = *model->onboarding().accessibilityGranted;
    // Reads the insertion state but writes through the onboarding state's setter, with no
    // follow-up attached here; writing the published value directly would bypass that setter.
    ui::Binding<bool> isOn([model] { return *model->insertion().liveInsertionEnabled; },
        [model](bool on) { model->onboarding().setLiveInsertionEnabled(on); });
    auto const control = ui::toggle(label, isOn)
                             .accessibilityLabel(label)
                             .disabled(!SettingsDictationRules::liveInsertionEditable(*model))
                             .id("live-insertion");
    // Without the accessibility grant the detail line is dropped, and the panel's body shows a
    // permission callout right below this row instead.
    return SettingRow { label, std::nullopt,
        granted ? std::optional(basicsText("settings.liveInsertion.detail")) : std::nullopt, true, control };
}

ui::View translationRow(Model const& model)
{
    auto const label = basicsText("settings.translation.auto");
    // The value is read from the insertion state and written through the library. Once it is on,
    // the panel's body adds the target language row.
    ui::Binding<bool> isOn([model] { return *model->insertion().translationEnabled; },
        [model](bool on) { model->library().setTranslationEnabled(on); });
    auto const control = ui::toggle(label, isOn)
                             .accessibilityLabel(label)
                             .disabled(SettingsDictationRules::dictationLocked(*model))
                             .id("translation");
    return SettingRow { label, std::nullopt, std::nullopt, true, control };
}

ui::View translationLanguageRow(Model const& model)
{
    auto const label = basicsText("settings.translation.language");
    auto const target = *model->insertion().translationTargetLanguage;
    auto const value = languageName(target);
    // The picker works on strings, so options and selection both use rawValue(); a selection
    // written in another form would match no option.
    std::vector<ui::PickerOption> options;
    for (auto const language : selectableLanguages())
        options.push_back({ std::string(rawValue(language)), menuLabel(language) });
    ui::Binding<std::string> selection(
        [model] { return std::string(rawValue(*model->insertion().translationTargetLanguage)); },
        [model](std::string raw) {
            // A string that names no language is ignored and the current target stays.
            if (auto const language = languageModeFromRaw(raw))
                model->library().setTranslationTargetLanguage(*language);
        });
    auto const control = ui::picker(label, selection, std::move(options))
                             .fixedSize()
                             .accessibilityLabel(label)
                             .disabled(SettingsDictationRules::dictationLocked(*model))
                             .id("translation-language");
    // The row shows the current language by languageName(), while the picker's options carry
    // menuLabel().
    return SettingRow { label, value, basicsText("settings.translation.detail"), true, control };
}

// `presenting` ties the row together: the button sets it, the sheet follows its binding, and the
// gallery's closure clears it again.
ui::View overlayStyleRow(Model const& model, ui::State<bool> const& presenting)
{
    auto const style = *model->dictationOverlayStyle;
    auto const control
        = ui::row({ ui::View(DictationOverlayStyleThumbnail { style }),
                      ui::button(basicsText("settings.overlay.choose"), [presenting] { presenting.set(true); })
                          .id("overlay-choose") },
            ui::VAlign::center, 12);
    auto const gallery = DictationOverlayGallerySheet { [presenting] { presenting.set(false); } };
    // The sheet is attached to the row itself, so it depends on this row staying in the panel
    // while the gallery is open.
    return ui::View(SettingRow { basicsText("settings.overlay.title"), styleTitle(style, uiLanguageCode()),
                        std::nullopt, true, control })
        .sheet(presenting.binding(), ui::View(gallery))
        .id("overlay-style-row");
}

ui::View overlayPositionLine(Model const& model)
{
    // Hint and button are passed as makers, not as finished views. The hint gives up its ideal
    // width but keeps its full height, so in a narrow window it wraps and is not cut.
    return AdaptiveActionLine { [] {
                                   return ui::text(basicsText("settings.overlay.positionHint"))
                                       .font(ui::Font::forStyle(ui::TextStyle::caption))
                                       .foreground(DesignSystem::secondaryText.resolved())
                                       .fixedSize(false, true);
                               },
        [model] {
            return ui::button(basicsText("settings.overlay.resetPosition"), [model] {
                SettingsDictationRules::resetOverlayPosition(*model);
            }).id("overlay-reset-position");
        } };
}

// A collapsible section whose label is a title with its detail line.
ui::View localEngineSection(ui::State<bool> const& expanded)
{
    // Read once, so that the chevron, the spoken value and the panel below agree within one
    // render.
    bool const open = expanded.get();
    auto const title = basicsText("settings.localEngine.title");
    // The hit area makes the whole line respond, including the empty room of the spacer. The
    // chevron is hidden from accessibility because the button speaks the same state as its value.
    auto const face = ui::row({ ui::View(FieldLabel { title, basicsText("settings.localEngine.detail") }), ui::spacer(),
                                  ui::symbol(open ? "chevron.up" : "chevron.down")
                                      .foreground(DesignSystem::secondaryText.resolved())
                                      .accessibilityHidden() },
        ui::VAlign::center, 8)
                          .hitArea(ui::Shape::rectangle());
    // The plain style leaves the face looking like a heading, not like a button. The action reads
    // the state when pressed and does not use `open`, so it flips whatever holds at that moment.
    std::vector<ui::View> parts { ui::button(face, [expanded] { expanded.set(!expanded.get()); })
                                      .buttonStyle(ui::ButtonStyle::plain)
                                      .accessibilityLabel(title)
                                      .accessibilityValue(basicsText(
                                          open ? "settings.localEngine.expanded" : "settings.localEngine.collapsed"))
                                      .id("local-engines-toggle") };
    // The engine panel is made only while the section is open; closing it drops the panel from the
    // tree.
    if (open)
        parts.push_back(DictationLocalEnginePanel {});
    return ui::column(std::move(parts), ui::HAlign::leading, 0).id("local-engines");
}

} // namespace

ui::View DictationBasicsPanel::body() const
{
    auto model = ui::environmentObject<LumoraModel>();
    auto const text = [](std::string_view key) { return basicsText(key); };
    // Each item reads its own settings, so that a change redraws it alone.
    auto const item = [](std::string key, std::function<ui::View()> make) {
        // Key and maker are moved into the item, so a maker must capture by value whatever it
        // needs: it may run after the panel's body has returned.
        return ui::View(SettingsKeptItem { std::move(key), std::move(make) });
    };
    std::vector<ui::View> items;
    items.push_back(item("auto-punctuation", [model, text] {
        return SettingRow { text("settings.dictation.autoPunctuation"), std::nullopt, std::nullopt, false,
            followedUpSwitch(
                model, text("settings.dictation.autoPunctuation"), model->insertion().autoFormat, "auto-punctuation") };
    }));
    // Locked dictation disables this switch, as it does both translation rows; auto punctuation
    // and clipboard restoring have no such condition.
    items.push_back(item("press-enter", [model, text] {
        return SettingRow { text("settings.dictation.pressEnter"), std::nullopt,
            text("settings.dictation.pressEnter.detail"), true,
            followedUpSwitch(model, text("settings.dictation.pressEnter"), model->insertion().pressEnterEnabled,
                "press-enter", !SettingsDictationRules::dictationLocked(*model)) };
    }));
    items.push_back(item("live-insertion", [model] { return liveInsertionRow(model); }));
    // Read in the panel's body and not inside an item, because the grant decides whether the list
    // has this entry at all. Once access is granted, the callout goes and the row above gets its
    // detail line back.
    if (!*model->onboarding().accessibilityGranted) {
        // The last two values ask for the callout's own frame and for no animated guide. For
        // accessibility its button leads to settings whatever the status.
        items.push_back(ui::View(PermissionCallout { MacPermission::accessibility,
                                     text("settings.permission.blocked.liveInsertion"), true, false })
                            .id("live-insertion-callout"));
    }
    items.push_back(item("translation", [model] { return translationRow(model); }));
    // Only the switch is read here; the chosen language is read inside the row, so picking another
    // one does not touch the list.
    if (*model->insertion().translationEnabled)
        items.push_back(item("translation-language", [model] { return translationLanguageRow(model); }));
    items.push_back(item("restore-clipboard", [model, text] {
        return SettingRow { text("settings.output.restoreClipboard"), std::nullopt, std::nullopt, true,
            followedUpSwitch(model, text("settings.output.restoreClipboard"), model->insertion().restoreClipboard,
                "restore-clipboard") };
    }));
    // Copied to a local so that the maker captures the state and not `this`; the button and the
    // sheet inside the row go on using it after this call.
    auto const presenting = isPresentingOverlayGallery;
    // The key carries the state, `overlay-style shown` or `overlay-style hidden`, so opening or
    // closing the gallery gives the item a new key and its row is made afresh.
    items.push_back(item(std::string("overlay-style ") + (presenting.get() ? "shown" : "hidden"),
        [model, presenting] { return overlayStyleRow(model, presenting); }));
    items.push_back(item("overlay-position", [model] { return overlayPositionLine(model); }));
    // The team policy disables the switch but does not alter the setting here, so the switch still
    // shows the stored value.
    items.push_back(item("context-awareness", [model, text] {
        return SettingRow { text("settings.contextAwareness.label"), std::nullopt,
            text("settings.contextAwareness.detail"), true,
            followedUpSwitch(model, text("settings.contextAwareness.label"), model->library().contextAwarenessEnabled,
                "context-awareness", !(*model->account().teamPolicy).disableContextAwareness) };
    }));
    auto const expanded = showsLocalEngines;
    // Keyed like the overlay item: a press turns `local-engines closed` into `local-engines open`,
    // and the section is made again with its panel.
    items.push_back(item(std::string("local-engines ") + (expanded.get() ? "open" : "closed"),
        [expanded] { return localEngineSection(expanded); }));
    // Consent follows the same pattern with its own policy flag: where the team turns cloud
    // transcription off, the switch is shown but cannot be changed.
    items.push_back(item("cloud-consent", [model, text] {
        return SettingRow { text("settings.cloudConsent.label"), std::nullopt,
            text("settings.cloudConsent.detail.macos"), true,
            followedUpSwitch(model, text("settings.cloudConsent.label"), model->engines().cloudTranscriptionConsent,
                "cloud-consent", !(*model->account().teamPolicy).disableCloudTranscription) };
    }));

    // The group is filled last, as `items` is moved into it; an entry added to the list after that
    // would not be shown.
    SettingsGroup group;
    group.title = text("settings.panel.dictation.title");
    group.subtitle = text("settings.panel.dictation.subtitle");
    group.spacing = 12;
    group.content = std::move(items);
    return group;
}

} // namespace lumora
