/*
 * Shows the key combinations of one shortcut target and lets the user remove one or record
 * another. The list is read from the settings model, and changes go back through that model
 * together with the target. Recording has a fixed sequence: starting releases the target's hot
 * keys, then either a capture adds the combination or a cancel reloads the stored list.
 */
#include "ui/pages/settings/ShortcutComboList.hpp"

#include <vector>

#include "app/LocalizedCatalogStore.hpp"
#include "platform/ui/Views.hpp"
#include "system/GlobalShortcutManager.hpp"
#include "system/ShortcutRecorderView.hpp"
#include "ui/components/FieldLabel.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {

namespace {

ui::Font monospacedBody()
{
    auto font = ui::Font::forStyle(ui::TextStyle::body);
    font.design = ui::FontDesign::monospaced;
    return font;
}

// The list's identity in the page: the target named as in the code.
std::string targetId(AutomationSettingsModel::ShortcutTarget const& target)
{
    // A target without an action stands for dictation itself. The check has to come first, since
    // the switch below dereferences the action.
    if (!target.action)
        return "dictation";
    switch (*target.action) {
    case GlobalShortcutAction::copyLastTranscript:
        return "copyLastTranscript";
    case GlobalShortcutAction::openScratchpad:
        return "openScratchpad";
    case GlobalShortcutAction::voiceCommand:
        return "voiceCommand";
    case GlobalShortcutAction::pasteLastTranscript:
        return "pasteLastTranscript";
    case GlobalShortcutAction::dictateToSlack:
        return "dictateToSlack";
    case GlobalShortcutAction::dictateToEmail:
        return "dictateToEmail";
    case GlobalShortcutAction::dictateToCalendar:
        return "dictateToCalendar";
    }
    // Reached for a value outside the enumerators listed above, so the function still returns an
    // id.
    return "action";
}

ui::View comboRow(std::shared_ptr<AutomationSettingsModel> const& settings,
    AutomationSettingsModel::ShortcutTarget const& target, GlobalShortcut const& combo)
{
    auto const name = combo.displayName();
    auto const chip = ui::text(name)
                          .font(monospacedBody())
                          .padding({ 4, 8, 4, 8 })
                          .background(designRaisedSurface.resolved().opacity(0.55), ui::Shape::rounded(6, true))
                          .clip(ui::Shape::rounded(6, true));
    // The closure holds its own copies of the combination and the target, so it doesn't depend on
    // the list entry, which goes away when the removal takes effect.
    auto const remove
        = ui::button(ui::symbol("minus.circle"), [settings, target, combo] { settings->removeShortcut(combo, target); })
              .buttonStyle(ui::ButtonStyle::borderless)
              .accessibilityLabel(localizedText("settings.shortcut.removeCombo", uiLanguageCode(), { name }));
    return ui::row({ chip, ui::spacer(), remove }, ui::VAlign::center, 8);
}

} // namespace

void beginShortcutRecording(AutomationSettingsModel& settings, AutomationSettingsModel::ShortcutTarget const& target)
{
    settings.shortcutError = std::nullopt;
    // Releases the keys of this target alone: a recording for one action leaves the dictation keys
    // and the other actions registered.
    if (target.action)
        settings.shortcutManager().unregisterActionHotKeys(*target.action);
    else
        settings.shortcutManager().unregisterDictationHotKeys();
}

ui::View ShortcutComboList::body() const
{
    std::vector<ui::View> parts { FieldLabel { label, detail } };
    auto const& lists = *settings->shortcuts;
    auto const found = lists.find(target);
    // A target with no entry in the map is treated like an empty list: no rows, and the model
    // still decides below whether the recorder appears.
    if (found != lists.end()) {
        // Rows are identified by the combination's name and not by position, so with A, B and C
        // stored, removing A leaves B and C their ids.
        for (auto const& combo : found->second)
            parts.push_back(comboRow(settings, target, combo).id(combo.displayName()));
    }
    if (settings->canAddShortcut(target)) {
        // Named copies for the callbacks. Capturing the members directly would capture a pointer
        // to this view value, which the callbacks may outlive.
        auto const owner = settings;
        auto const list = target;
        ui::Frame field;
        field.minWidth = 180;
        field.idealWidth = 260;
        field.maxWidth = 260;
        field.minHeight = 38;
        field.alignment = ui::Alignment::leading();
        // The three callbacks are start, capture and cancel, in that order. Since the start
        // releases the hot keys, each way out has to go through the model: a capture via
        // addShortcut, a cancel via reloadShortcuts. The recorder edits the draft, so the stored
        // list isn't touched while keys are being pressed.
        parts.push_back(ui::View(
            ShortcutRecorderView { draft.binding(), localizedText("settings.shortcut.addCombo", uiLanguageCode()),
                localizedText("settings.shortcut.addComboLabel", uiLanguageCode(), { label }),
                [owner, list] { beginShortcutRecording(*owner, list); },
                [owner, list](std::set<ShortcutModifier> const& modifiers, ShortcutKey key) {
                    owner->addShortcut(GlobalShortcut { modifiers, key }, list);
                },
                [owner, list] { owner->reloadShortcuts(list); } })
                            .frame(field)
                            .id("recorder"));
    } else {
        parts.push_back(ui::text("Quatre combinaisons maximum.")
                            .font(ui::Font::forStyle(ui::TextStyle::caption))
                            .foreground(DesignSystem::secondaryText.resolved()));
    }
    // The id comes from the target, so lists for different actions on one page keep separate
    // identities, and with them separate drafts.
    return ui::column(std::move(parts), ui::HAlign::leading, 6)
        .accessibilityGrouping(ui::Accessibility::Grouping::contain)
        .accessibilityLabel(label)
        .id(std::string("shortcuts-").append(targetId(target)));
}

} // namespace lumora
