/*
 * Draws a titled card that takes part in the settings search. The query comes down through the
 * environment, and the match count goes up as a preference summed over the subtree. The body first
 * decides whether to show the panel at all, then builds header, hairline and content.
 */
#include "ui/components/Panel.hpp"

#include "platform/text/TextFolding.hpp"
#include "platform/ui/Views.hpp"
#include "ui/components/SettingsSearch.hpp"
#include "ui/components/detail/ComponentChrome.hpp"
#include "ui/shell/CardSurface.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {

ui::View Panel::body() const
{
    auto const& query = ui::environment(settingsSearchQuery);
    // Leaving before the preference is set keeps a hidden panel out of the host's count.
    if (!matchesSettingsSearch(query, title, subtitle))
        return ui::emptyView().frame(0, 0).accessibilityHidden();
    auto const header
        = ui::row({ ui::column({ ui::text(title)
                                       .font(ui::Font::system(18, ui::FontWeight::semibold))
                                       .tracking(-0.2)
                                       .accessibilityTrait("header"),
                                   components::wrapping(ui::text(subtitle)
                                                            .font(ui::Font::forStyle(ui::TextStyle::caption))
                                                            .foreground(DesignSystem::secondaryText.resolved())) },
                        ui::HAlign::leading, 4),
                      ui::spacer(12), action },
            ui::VAlign::firstTextBaseline, 12);
    // The match test above trims the query too, so both agree on what counts as searching: under a
    // query of two spaces the panel is shown but reports 0, under a word found in its title it
    // reports 1.
    bool const searching = !text::trimmingWhitespaceAndNewlines(query).empty();
    // The hairline spans the card: the panel takes the width it is offered.
    return workspaceCard(
        components::stretched(ui::column(
            { components::stretched(header), components::hairlineDivider(), content }, ui::HAlign::leading, 16)),
        false)
        .preference(SettingsSearchMatchCountKey, searching ? 1 : 0);
}

} // namespace lumora
