/*
 * Puts a symbol, the names and a confirmed delete control into one card, using the same row parts
 * as the dictionary rows.
 */
#include "ui/components/ResourceRow.hpp"

#include "platform/ui/Views.hpp"
#include "ui/components/detail/ResourceRowParts.hpp"
#include "ui/shell/CardSurface.hpp"

namespace lumora {

ui::View ResourceRow::body() const
{
    return workspaceCard(
        ui::row({ components::leadingSymbol(symbol), components::resourceNames(title, detail), ui::spacer(),
                    components::deleteControl(title, "resource.confirm.deleteMessage", onDelete) },
            ui::VAlign::center, 12),
        false);
}

} // namespace lumora
