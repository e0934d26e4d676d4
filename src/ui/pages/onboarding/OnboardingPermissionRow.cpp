/*
 * Draws one permission as a card: a badge and explanatory text on one side, a control on the
 * other. The row's status decides nearly everything, with body choosing the text and colours from
 * it and control choosing between a button and a plain label. Nothing here changes the permission
 * itself. A button only calls one of the two callbacks supplied with the row: requestAction while
 * undetermined, recoveryAction once denied.
 */
#include "ui/pages/onboarding/OnboardingPermissionRow.hpp"

#include <string>

#include "platform/ui/Views.hpp"
#include "ui/pages/onboarding/OnboardingReadiness.hpp"
#include "ui/pages/onboarding/detail/OnboardingChrome.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {

namespace {

using onboarding::tr;
using Status = OnboardingPermissionStatus;

// A grant replaces the step number with a checkmark and the solid accent disc with a faint one at
// 0.16 opacity. The badge is hidden from accessibility because the card's label already carries
// the number and its value the status.
ui::View badge(int stepNumber, bool granted)
{
    auto const caption = ui::Font::forStyle(ui::TextStyle::caption).weighted(ui::FontWeight::bold);
    auto const mark = granted
        ? ui::symbol("checkmark").font(caption).foreground(DesignSystem::positive.resolved())
        : ui::text(std::to_string(stepNumber)).font(caption).foreground(DesignSystem::workspaceBackground.resolved());
    auto const disc = granted ? DesignSystem::positive.resolved().opacity(0.16) : DesignSystem::accent.resolved();
    return ui::layered({ ui::shape(ui::Shape::circle(), disc), mark }).frame(28, 28).accessibilityHidden();
}

// The control that can change the permission's state, or the state itself when nothing can.
ui::View control(OnboardingPermissionRow const& row)
{
    auto const permissionTitle = title(row.permission);
    auto const status = ui::Font::forStyle(ui::TextStyle::caption).weighted(ui::FontWeight::semibold);
    // Restricted leaves the switch for the label at the end, as there is no action to offer for
    // it.
    switch (row.status) {
    case Status::granted:
        return ui::label(tr("onboarding.permissionRow.granted"), "checkmark.circle.fill")
            .font(status)
            .foreground(DesignSystem::positive.resolved())
            .accessibilityLabel(tr("onboarding.permissionRow.grantedLabel", { permissionTitle }));
    // A row whose status comes from OnboardingView::permissionStatus stays in this case for
    // accessibility until it is granted, since no refusal is reported there.
    case Status::notDetermined: {
        auto const action = actionTitle(row.permission, false);
        return ui::button(action, row.requestAction)
            .buttonStyle(ui::ButtonStyle::bordered)
            .tint(DesignSystem::accent.resolved())
            .accessibilityLabel(action)
            .accessibilityHint(tr("onboarding.permissionRow.requestHint", { permissionTitle }));
    }
    case Status::denied:
        return ui::button(tr("action.button.openSettings"), row.recoveryAction)
            .buttonStyle(ui::ButtonStyle::bordered)
            .accessibilityLabel(tr("onboarding.permissionRow.openSettingsLabel", { permissionTitle }))
            .accessibilityHint(tr("onboarding.permissionRow.openSettingsHint", { permissionTitle }));
    case Status::restricted:
        break;
    }
    return ui::label(tr("onboarding.permissionRow.restricted"), "exclamationmark.circle.fill")
        .font(status)
        .foreground(DesignSystem::secondaryText.resolved());
}

} // namespace

ui::View OnboardingPermissionRow::body() const
{
    using namespace onboarding;
    bool const granted = status == Status::granted;
    auto const caption = ui::Font::forStyle(ui::TextStyle::caption);
    auto const secondary = DesignSystem::secondaryText.resolved();
    auto const titleLine
        = ui::row({ ui::symbol(std::string(symbolName(permission)))
                          .font(caption)
                          .foreground((granted ? DesignSystem::positive : DesignSystem::accent).resolved())
                          .accessibilityHidden(),
                      ui::text(title(permission)).font(ui::Font::forStyle(ui::TextStyle::headline)) },
            ui::VAlign::center, 8);
    auto const detail
        = granted ? tr("onboarding.permissionRow.grantedDetail", { purpose(permission) }) : why(permission);
    std::vector<ui::View> lines { titleLine, wrapping(ui::text(detail).font(caption).foreground(secondary)) };
    // A granted row ends after two lines. Otherwise a third tells what refusal means, in the
    // secondary colour while the choice is open and in the accent colour once denied or
    // restricted.
    if (!granted) {
        bool const refused = status == Status::denied || status == Status::restricted;
        lines.push_back(wrapping(ui::text(ifDenied(permission))
                                     .font(caption)
                                     .foreground(refused ? DesignSystem::accent.resolved() : secondary)));
    }
    auto const head
        = ui::row({ badge(stepNumber, granted), stretched(ui::column(std::move(lines), ui::HAlign::leading, 4)) },
            ui::VAlign::top, 16);
    // Grouping by containment gives the card its own label and value while the button inside stays
    // a separate element that can be pressed.
    return cardChrome(sideBySideOrStacked(head, control(*this)), granted)
        .accessibilityGrouping(ui::Accessibility::Grouping::contain)
        .accessibilityLabel(tr("onboarding.permissionRow.stepLabel", { std::to_string(stepNumber), title(permission) }))
        .accessibilityValue(permissionStatusLabel(status));
}

} // namespace lumora
