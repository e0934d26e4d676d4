#include "ui/pages/settings/DictationBasicsPanel.hpp"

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
#include "ui/shell/DesignColor.hpp"

namespace lumora {
namespace {

using Model = std::shared_ptr<LumoraModel>;

std::string basicsText(std::string_view key) { return localizedText(key, uiLanguageCode()); }

// A switch over a published setting, followed up (managed configuration, policy, library) after each change.
ui::View followedUpSwitch(Model const& model, std::string const& label, ui::Published<bool>& setting,
    std::string const& id, bool enabled = true)
{
    auto* bound = &setting;
    ui::Binding<bool> isOn([model, bound] { return **bound; }, [model, bound](bool on) { *bound = on; });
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
    ui::Binding<bool> isOn([model] { return *model->insertion().liveInsertionEnabled; },
        [model](bool on) { model->onboarding().setLiveInsertionEnabled(on); });
    auto const control = ui::toggle(label, isOn)
                             .accessibilityLabel(label)
                             .disabled(!SettingsDictationRules::liveInsertionEditable(*model))
                             .id("live-insertion");
    return SettingRow { label, std::nullopt,
        granted ? std::optional(basicsText("settings.liveInsertion.detail")) : std::nullopt, true, control };
}

ui::View translationRow(Model const& model)
{
    auto const label = basicsText("settings.translation.auto");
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
    auto const value
        = target == LanguageMode::automatic ? std::string("Langue du système") : std::string(rawValue(target));
    std::vector<ui::PickerOption> options;
    for (auto const language : selectableLanguages())
        options.push_back({ std::string(rawValue(language)), menuLabel(language) });
    ui::Binding<std::string> selection(
        [model] { return std::string(rawValue(*model->insertion().translationTargetLanguage)); },
        [model](std::string raw) {
            if (auto const language = languageModeFromRaw(raw))
                model->library().setTranslationTargetLanguage(*language);
        });
    auto const control = ui::picker(label, selection, std::move(options))
                             .fixedSize()
                             .accessibilityLabel(label)
                             .disabled(SettingsDictationRules::dictationLocked(*model))
                             .id("translation-language");
    return SettingRow { label, value, basicsText("settings.translation.detail"), true, control };
}

ui::View overlayStyleRow(Model const& model, ui::State<bool> const& presenting)
{
    auto const style = *model->dictationOverlayStyle;
    auto const control
        = ui::row({ ui::View(DictationOverlayStyleThumbnail { style }),
                      ui::button(basicsText("settings.overlay.choose"), [presenting] { presenting.set(true); })
                          .id("overlay-choose") },
            ui::VAlign::center, 12);
    auto const gallery = DictationOverlayGallerySheet { [presenting] { presenting.set(false); } };
    return ui::View(SettingRow { basicsText("settings.overlay.title"), styleTitle(style, uiLanguageCode()),
                        std::nullopt, true, control })
        .sheet(presenting.binding(), ui::View(gallery))
        .id("overlay-style-row");
}

ui::View overlayPositionLine(Model const& model)
{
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
    bool const open = expanded.get();
    auto const title = basicsText("settings.localEngine.title");
    auto const face = ui::row({ ui::View(FieldLabel { title, basicsText("settings.localEngine.detail") }), ui::spacer(),
                                  ui::symbol(open ? "chevron.up" : "chevron.down")
                                      .foreground(DesignSystem::secondaryText.resolved())
                                      .accessibilityHidden() },
        ui::VAlign::center, 8)
                          .hitArea(ui::Shape::rectangle());
    std::vector<ui::View> parts { ui::button(face, [expanded] { expanded.set(!expanded.get()); })
                                      .buttonStyle(ui::ButtonStyle::plain)
                                      .accessibilityLabel(title)
                                      .accessibilityValue(basicsText(
                                          open ? "settings.localEngine.expanded" : "settings.localEngine.collapsed"))
                                      .id("local-engines-toggle") };
    if (open)
        parts.push_back(DictationLocalEnginePanel {});
    return ui::column(std::move(parts), ui::HAlign::leading, 0).id("local-engines");
}

} // namespace

ui::View DictationBasicsPanel::body() const
{
    auto model = ui::environmentObject<LumoraModel>();
    auto& insertion = model->insertion();
    bool const locked = SettingsDictationRules::dictationLocked(*model);
    bool const granted = *model->onboarding().accessibilityGranted;
    auto const& policy = *model->account().teamPolicy;
    auto const text = [](std::string_view key) { return basicsText(key); };

    std::vector<ui::View> items;
    items.push_back(SettingRow { text("settings.dictation.autoPunctuation"), std::nullopt, std::nullopt, false,
        followedUpSwitch(
            model, text("settings.dictation.autoPunctuation"), insertion.autoFormat, "auto-punctuation") });
    items.push_back(SettingRow { text("settings.dictation.pressEnter"), std::nullopt,
        text("settings.dictation.pressEnter.detail"), true,
        followedUpSwitch(
            model, text("settings.dictation.pressEnter"), insertion.pressEnterEnabled, "press-enter", !locked) });
    items.push_back(liveInsertionRow(model));
    if (!granted) {
        items.push_back(ui::View(PermissionCallout { MacPermission::accessibility,
                                     text("settings.permission.blocked.liveInsertion"), true, false })
                            .id("live-insertion-callout"));
    }
    items.push_back(translationRow(model));
    if (*insertion.translationEnabled)
        items.push_back(translationLanguageRow(model));
    items.push_back(SettingRow { text("settings.output.restoreClipboard"), std::nullopt, std::nullopt, true,
        followedUpSwitch(
            model, text("settings.output.restoreClipboard"), insertion.restoreClipboard, "restore-clipboard") });
    items.push_back(overlayStyleRow(model, isPresentingOverlayGallery));
    items.push_back(overlayPositionLine(model));
    items.push_back(SettingRow { text("settings.contextAwareness.label"), std::nullopt,
        text("settings.contextAwareness.detail"), true,
        followedUpSwitch(model, text("settings.contextAwareness.label"), model->library().contextAwarenessEnabled,
            "context-awareness", !policy.disableContextAwareness) });
    items.push_back(localEngineSection(showsLocalEngines));
    items.push_back(SettingRow { text("settings.cloudConsent.label"), std::nullopt,
        text("settings.cloudConsent.detail.macos"), true,
        followedUpSwitch(model, text("settings.cloudConsent.label"), model->engines().cloudTranscriptionConsent,
            "cloud-consent", !policy.disableCloudTranscription) });

    SettingsGroup group;
    group.title = text("settings.panel.dictation.title");
    group.subtitle = text("settings.panel.dictation.subtitle");
    group.spacing = 12;
    group.content = std::move(items);
    return group;
}

} // namespace lumora
