/*
 * Builds one settings group of shortcut lists, made anew each time the body runs. The model comes
 * from the environment and goes to the view's own holder, which yields the shared automation
 * object or nothing. Each list gets that object together with the action its shortcut belongs to.
 * The closing note reads the error of the same object, so a refusal from one of the lists shows
 * below them all.
 */
#include "ui/pages/settings/SettingsAutomationSection.hpp"

#include <vector>

#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "platform/ui/Views.hpp"
#include "system/AutomationSettingsModel.hpp"
#include "ui/pages/settings/SettingsGroup.hpp"
#include "ui/pages/settings/ShortcutComboList.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {

namespace {

using Target = AutomationSettingsModel::ShortcutTarget;

// The error takes the place of the hint instead of joining it. Both texts carry the same id, so
// the line is found under one name in either state.
ui::View note(AutomationSettingsModel const& automation)
{
    auto const caption = ui::Font::forStyle(ui::TextStyle::caption);
    if (auto const& error = *automation.shortcutError) {
        return ui::text(*error)
            .font(caption)
            .foreground(ui::Color::rgb(0.86, 0.2, 0.18))
            .accessibilityLabel(localizedText("settings.automation.shortcutError", uiLanguageCode(), { *error }))
            .id("automation-note");
    }
    return ui::text(localizedText("settings.automation.note", uiLanguageCode()))
        .font(caption)
        .foreground(DesignSystem::secondaryText.resolved())
        .id("automation-note");
}

} // namespace

ui::View SettingsAutomationSection::body() const
{
    auto model = ui::environmentObject<LumoraModel>();
    auto const language = uiLanguageCode();
    SettingsGroup group;
    group.title = localizedText("settings.category.automation", language);
    group.subtitle = localizedText("settings.automation.subtitle", language);
    group.spacing = 12;
    auto const& automation = settings.get()->get(*model);
    // Without an automation object the content stays empty and the group keeps only its title and
    // subtitle. The note belongs inside this branch because its argument dereferences the pointer.
    if (automation) {
        group.content = {
            ShortcutComboList { automation, Target::forAction(GlobalShortcutAction::copyLastTranscript),
                localizedText("settings.shortcut.copy", language), std::nullopt },
            ShortcutComboList { automation, Target::forAction(GlobalShortcutAction::pasteLastTranscript),
                localizedText("settings.shortcut.paste", language),
                localizedText("settings.shortcut.pasteDetail", language) },
            ShortcutComboList { automation, Target::forAction(GlobalShortcutAction::openScratchpad),
                localizedText("settings.shortcut.scratchpad", language), std::nullopt },
            ShortcutComboList { automation, Target::forAction(GlobalShortcutAction::voiceCommand),
                localizedText("settings.shortcut.voiceCommand", language),
                localizedText("settings.shortcut.voiceCommandDetail", language) },
            note(*automation),
        };
    }
    return ui::View(group).id("settings-automation");
}

} // namespace lumora
