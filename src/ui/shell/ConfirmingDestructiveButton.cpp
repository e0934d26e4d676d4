#include "ui/shell/ConfirmingDestructiveButton.hpp"

#include "app/LocalizedCatalogStore.hpp"
#include "platform/ui/Views.hpp"

namespace lumora {
namespace {

// The choice that destroys is drawn in red, as the desktop draws a destructive button, on either scheme's dialog.
ui::Color const kDestructiveRed = ui::Color::rgb(0.86, 0.16, 0.14);

} // namespace

ui::View ConfirmingDestructiveButton::body() const
{
    auto confirming = isConfirming;
    auto run = action;
    std::vector<ui::View> actions {
        ui::button(
            confirmLabel,
            [confirming, run] {
                confirming.set(false);
                if (run) {
                    run();
                }
            },
            ui::ButtonRole::destructive)
            .foreground(kDestructiveRed),
        ui::button(
            localizedText("action.button.cancel", uiLanguageCode()), [confirming] { confirming.set(false); },
            ui::ButtonRole::cancel)
            .cancelAction(),
    };
    return ui::button(
        label ? label() : ui::emptyView(), [confirming] { confirming.set(true); }, ui::ButtonRole::destructive)
        .confirmationDialog(title, isConfirming.binding(), std::move(actions), message);
}

} // namespace lumora
