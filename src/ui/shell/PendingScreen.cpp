/*
 * Draws a full-area placeholder: the text looked up under titleKey in large type with a fixed line
 * below it, both centred on the canvas colour.
 */
#include "ui/shell/PendingScreen.hpp"

#include "app/LocalizedCatalogStore.hpp"
#include "platform/ui/Font.hpp"
#include "platform/ui/Layout.hpp"
#include "platform/ui/Modifiers.hpp"
#include "platform/ui/Views.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {

ui::View PendingScreen::body() const
{
    auto const language = uiLanguageCode();
    // The frame is applied before the background, so the canvas colour covers the whole area and
    // not only the two texts.
    ui::Frame fill;
    fill.maxWidth = ui::kInfinity;
    fill.maxHeight = ui::kInfinity;
    return ui::column({ ui::text(localizedText(titleKey, language)).font(ui::Font::forStyle(ui::TextStyle::largeTitle)),
                          ui::text(localizedText("shell.pendingScreen.line", language))
                              .foreground(DesignSystem::secondaryText.resolved()) },
        ui::HAlign::center, 14)
        .frame(fill)
        .background(DesignSystem::canvas.resolved())
        .id("pending-screen");
}

} // namespace lumora
