/*
 * Builds the group that sets how dictation is triggered: one selectable row per shortcut mode,
 * then the mouse trigger switch and its button number. A click on a mode goes through
 * SettingsDictationRules, whereas the two mouse controls write their value to the model and leave
 * it to a change handler to apply the mouse settings. A callout joins at the end as long as the
 * Accessibility permission isn't granted.
 */
#include "ui/pages/settings/SettingsTriggerGroup.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "library/OnboardingState.hpp"
#include "platform/ui/Stepper.hpp"
#include "platform/ui/Views.hpp"
#include "ui/components/SettingRow.hpp"
#include "ui/pages/NamedPlaceholders.hpp"
#include "ui/pages/onboarding/PermissionCallout.hpp"
#include "ui/pages/settings/SettingsDictationRules.hpp"
#include "ui/pages/settings/SettingsGroup.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {
namespace {

std::string triggerText(std::string_view key) { return localizedText(key, uiLanguageCode()); }

// The raw values are the French titles: ids use the case names.
std::string_view shortcutModeIdentifier(ShortcutMode mode)
{
    // The last mode leaves the switch and shares the final return, so the function gives a text
    // for whatever value comes in. Having no default case lets a compiler that checks enum
    // switches report a mode added later.
    switch (mode) {
    case ShortcutMode::toggle:
        return "toggle";
    case ShortcutMode::hold:
        return "hold";
    case ShortcutMode::holdOrDoubleTap:
        break;
    }
    return "holdOrDoubleTap";
}

// The whole row is the button, with a rectangular hit area so that the empty space beside the text
// takes clicks as well. The mark is hidden from accessibility because the selected state and the
// title on the button already carry that information.
ui::View shortcutModeChoice(std::shared_ptr<LumoraModel> const& model, ShortcutMode mode)
{
    bool const chosen = *model->shortcutMode == mode;
    auto const mark = chosen ? ui::symbol("checkmark.circle.fill").foreground(DesignSystem::accent.resolved())
                             : ui::symbol("circle").foreground(DesignSystem::secondaryText.resolved());
    auto const face = ui::row(
        { mark.accessibilityHidden(),
            ui::column({ ui::text(SettingsDictationRules::shortcutModeTitle(mode))
                               .font(ui::Font::forStyle(ui::TextStyle::subheadline).weighted(ui::FontWeight::medium)),
                           ui::text(SettingsDictationRules::shortcutModeDescription(mode))
                               .font(ui::Font::forStyle(ui::TextStyle::caption))
                               .foreground(DesignSystem::secondaryText.resolved())
                               .fixedSize(false, true) },
                ui::HAlign::leading, 3),
            ui::spacer() },
        ui::VAlign::top, 12)
                          .hitArea(ui::Shape::rectangle());
    // The mode is captured by value, as the loop variable it comes from ends with each pass in the
    // body.
    return ui::button(face, [model, mode] { SettingsDictationRules::chooseShortcutMode(*model, mode); })
        .buttonStyle(ui::ButtonStyle::plain)
        .accessibilityLabel(SettingsDictationRules::shortcutModeTitle(mode))
        .selected(chosen)
        .id("shortcut-mode-" + std::string(shortcutModeIdentifier(mode)));
}

ui::View mouseTriggerRow(std::shared_ptr<LumoraModel> const& model)
{
    auto const label = triggerText("settings.trigger.mouse");
    // The setter stores the flag and no more. Applying it is left to the change handler on the
    // control, which watches the model's value, so the new setting is in place before it is
    // applied.
    ui::Binding<bool> isOn(
        [model] { return *model->mouseTriggerEnabled; }, [model](bool on) { model->mouseTriggerEnabled = on; });
    auto const control = ui::toggle(label, isOn)
                             .accessibilityLabel(label)
                             .id("mouse-trigger")
                             .onChange<bool>(*model->mouseTriggerEnabled,
                                 [model](bool const&, bool const&) { model->applyMouseTriggerSettings(); });
    return SettingRow { label, std::nullopt, std::nullopt, true, control };
}

ui::View mouseButtonRow(std::shared_ptr<LumoraModel> const& model)
{
    // Read once for this build: the same number gives the label, the visible text and the value
    // the change handler compares. The stepper's binding reads the model live instead, so a step
    // starts from the current number.
    auto const button = *model->mouseTriggerButton;
    auto const shown = SettingsDictationRules::shownMouseButton(button);
    auto const stepperLabel
        = fillingNamedPlaceholders(triggerText("settings.trigger.mouseButton"), { { "number", shown } });
    ui::Stepper stepper;
    stepper.label = stepperLabel;
    stepper.valueText = shown;
    stepper.value = ui::Binding<std::int64_t>([model] { return *model->mouseTriggerButton; },
        [model](std::int64_t value) { model->mouseTriggerButton = value; });
    // The range comes from the same rules that turn the number into its shown text, so limits and
    // display are kept in one place.
    stepper.minimum = SettingsDictationRules::lowestMouseButton;
    stepper.maximum = SettingsDictationRules::highestMouseButton;
    stepper.decrementLabel = triggerText("settings.trigger.mouseButtonDown");
    stepper.incrementLabel = triggerText("settings.trigger.mouseButtonUp");
    // The number can't be changed while the mouse trigger is off, but it stays visible and stored.
    // As with the switch, a step first stores the value, and the change handler then applies the
    // settings.
    auto const control = ui::View(stepper)
                             .fixedSize()
                             .disabled(!*model->mouseTriggerEnabled)
                             .id("mouse-button")
                             .onChange<std::int64_t>(button, [model](std::int64_t const&, std::int64_t const&) {
                                 model->applyMouseTriggerSettings();
                             });
    return SettingRow { triggerText("settings.trigger.mouseButtonLabel"), shown,
        triggerText("settings.trigger.mouseDetail.macos"), true, control };
}

} // namespace

ui::View SettingsTriggerGroup::body() const
{
    auto model = ui::environmentObject<LumoraModel>();
    std::vector<ui::View> content;
    // One row for each mode, in the order allShortcutModes gives; the mouse rows follow in any
    // case.
    for (auto const mode : allShortcutModes())
        content.push_back(shortcutModeChoice(model, mode));
    content.push_back(mouseTriggerRow(model));
    content.push_back(mouseButtonRow(model));
    // Checked at each build, so the callout goes away with the first build after the permission is
    // granted.
    if (!*model->onboarding().accessibilityGranted) {
        content.push_back(ui::View(PermissionCallout { MacPermission::accessibility,
                                       triggerText("settings.permission.blocked.insertion"), true, false })
                              .id("trigger-accessibility-callout"));
    }
    SettingsGroup group;
    group.title = triggerText("settings.trigger.panelTitle");
    group.subtitle = triggerText("settings.trigger.subtitle");
    group.spacing = 12;
    group.content = std::move(content);
    return group;
}

} // namespace lumora
