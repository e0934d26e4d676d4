/*
 * Builds the card of one term from shared row parts: symbol, names, star button and delete control
 * in a centred row. The `starred` flag picks the icon, colour, help and wording. The row keeps no
 * state of its own, so a press on the star only calls `onStar`, and the look changes once the row
 * is rebuilt.
 */
#include "ui/components/DictionaryResourceRow.hpp"

#include <map>

#include "platform/ui/Views.hpp"
#include "ui/components/ComponentText.hpp"
#include "ui/components/detail/ResourceRowParts.hpp"
#include "ui/shell/CardSurface.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {

ui::View DictionaryResourceRow::body() const
{
    // The spoken labels carry the term, since the star buttons of several rows would otherwise
    // sound alike.
    auto const term = std::map<std::string, std::string, std::less<>> { { "term", title } };
    // The symbol shows the present state while the help names what a press does: a starred term
    // has the filled star and the unstar text.
    auto star = ui::button(ui::symbol(starred ? "star.fill" : "star"), onStar)
                    .buttonStyle(ui::ButtonStyle::borderless)
                    .foreground((starred ? DesignSystem::accent : DesignSystem::secondaryText).resolved())
                    .help(componentText(starred ? "dictionary.row.unstar" : "dictionary.row.star"))
                    .accessibilityLabel(
                        componentText(starred ? "dictionary.row.unstarAria" : "dictionary.row.starAria", term));
    return workspaceCard(
        ui::row({ components::leadingSymbol("textformat.abc"),
                    components::resourceNames(
                        title, componentText(starred ? "dictionary.row.starred" : "dictionary.row.custom")),
                    ui::spacer(), std::move(star),
                    components::deleteControl(title, "dictionary.confirm.deleteMessage", onDelete)
                        .accessibilityLabel(componentText("action.row.delete", { { "name", title } })) },
            ui::VAlign::center, 12),
        false);
}

} // namespace lumora
