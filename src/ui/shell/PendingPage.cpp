/*
 * Draws the placeholder card for a section: a heading row, the detail text found under
 * paletteDetailKey, an optional accessory and a closing caption, stacked inside workspaceCard. The
 * section's raw value ties the pieces together, so team reads palette.detail.team and the whole
 * page is identified as page-team.
 */
#include "ui/shell/PendingPage.hpp"

#include "app/LocalizedCatalogStore.hpp"
#include "platform/ui/Font.hpp"
#include "platform/ui/Layout.hpp"
#include "platform/ui/Modifiers.hpp"
#include "platform/ui/Views.hpp"
#include "ui/shell/CardSurface.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {

std::string paletteDetailKey(Section section) { return "palette.detail." + std::string(rawValue(section)); }

ui::View PendingPage::body() const
{
    auto const language = uiLanguageCode();
    std::vector<ui::View> lines {
        ui::row({ ui::symbol(std::string(symbolName(section))).foreground(DesignSystem::accent.resolved()),
                    ui::text(title(section)).font(ui::Font::forStyle(ui::TextStyle::title)) },
            ui::VAlign::center, 10)
            .accessibilityGrouping(ui::Accessibility::Grouping::combine),
        ui::text(localizedText(paletteDetailKey(section), language)).foreground(DesignSystem::secondaryText.resolved()),
    };
    if (accessory)
        lines.push_back(*accessory);
    lines.push_back(ui::text(localizedText("shell.pending.caption", uiLanguageCode()))
                        .foreground(DesignSystem::secondaryText.resolved())
                        .id("pending"));
    // Two frames are needed: this one widens the column inside the card without stretching its
    // height, while page claims the full area and keeps the card in the top leading corner.
    ui::Frame fill;
    fill.maxWidth = ui::kInfinity;
    fill.alignment = ui::Alignment::topLeading();
    ui::Frame page;
    page.maxWidth = ui::kInfinity;
    page.maxHeight = ui::kInfinity;
    page.alignment = ui::Alignment::topLeading();
    return workspaceCard(ui::column(std::move(lines), ui::HAlign::leading, 12).frame(fill))
        .padding(24)
        .frame(page)
        .accessibilityIdentifier("page-" + std::string(rawValue(section)))
        .id("page-" + std::string(rawValue(section)));
}

} // namespace lumora
