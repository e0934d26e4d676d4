/*
 * Builds a card around a content view, choosing fill, border and shadow together from one flag;
 * the free function wraps the same type.
 */
#include "ui/shell/CardSurface.hpp"

#include "platform/ui/Shape.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {

ui::View CardSurface::body() const
{
    auto const shape = ui::Shape::rounded(15, true);
    auto const accent = DesignSystem::accent.resolved();
    // The wash replaces the card surface, so at 9.5% opacity what lies behind a highlighted card
    // shows through.
    auto const fill = highlighted ? accent.opacity(0.095) : DesignSystem::cardSurface.resolved();
    auto const border = highlighted ? accent.opacity(0.52) : DesignSystem::hairline.resolved();
    auto const shadow = highlighted ? ui::Shadow { ui::Color::black(0.1), 12, 0, 5 }
                                    : ui::Shadow { ui::Color::black(0.035), 8, 0, 3 };
    // Order matters: padding comes first so the fill covers it, and the shadow follows the clip so
    // it is not cut off.
    return content.padding(22)
        .background(fill, shape)
        .clip(shape)
        .stroke(shape, border, 1)
        .shadow(shadow.color, shadow.radius, shadow.x, shadow.y);
}

ui::View workspaceCard(ui::View content, bool highlighted) { return CardSurface { std::move(content), highlighted }; }

} // namespace lumora
