/*
 * Builds the pieces a resource row is put together from: a leading symbol, a name above a detail
 * line, and a delete control. They hold no state; the row supplies the texts and the delete
 * action.
 */
#include "ui/components/detail/ResourceRowParts.hpp"

#include "platform/ui/Views.hpp"
#include "ui/components/ComponentText.hpp"
#include "ui/shell/ConfirmingDestructiveButton.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora::components {

// The title is inserted into the dialog's heading, while messageKey is a catalog key, not a
// finished text. onDelete is handed to the confirming button instead of being called here.
ui::View deleteControl(std::string const& title, char const* messageKey, std::function<void()> const& onDelete)
{
    return ui::View(ConfirmingDestructiveButton { componentText("resource.confirm.deleteTitle", { { "name", title } }),
                        componentText(messageKey), "Supprimer", onDelete, [] { return ui::symbol("trash"); } })
        .buttonStyle(ui::ButtonStyle::borderless)
        .help(componentText("action.button.delete"));
}

ui::View resourceNames(std::string const& title, std::string const& line)
{
    return ui::column(
        { ui::text(title).font(ui::Font::forStyle(ui::TextStyle::subheadline).weighted(ui::FontWeight::medium)),
            ui::text(line)
                .font(ui::Font::forStyle(ui::TextStyle::caption))
                .foreground(DesignSystem::secondaryText.resolved()) },
        ui::HAlign::leading, 3);
}

ui::View leadingSymbol(std::string const& symbol)
{
    // The fixed width makes the names in successive rows start at the same place however wide each
    // symbol is; the height is left open.
    return ui::symbol(symbol).foreground(DesignSystem::accent.resolved()).frame(26, std::nullopt);
}

} // namespace lumora::components
