/*
 * Turns the dictation presence of the model in the environment into a small coloured capsule.
 * Neutral colours are set first, the presence kind then replaces some of them, and a single layout
 * draws the result.
 */
#include "ui/pages/home/DictationReadinessChip.hpp"

#include "app/LumoraModel.hpp"
#include "platform/ui/Views.hpp"
#include "ui/pages/home/HomePresence.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {

ui::View DictationReadinessChip::body() const
{
    auto const model = ui::environmentObject<LumoraModel>();
    HomePresence const presence(*model);
    auto const accent = DesignSystem::accent.resolved();
    auto const accentText = DesignSystem::accentText.resolved();
    auto const hairline = DesignSystem::hairline.resolved().opacity(0.85);
    // These defaults hold for whatever a case leaves alone. Needing action, for instance, changes
    // only the dot and keeps the clear fill and the hairline edge.
    ui::Color dot = accent;
    ui::Color ink = accentText;
    ui::Color fill = ui::Color::clear();
    ui::Color edge = hairline;
    switch (presence.kind) {
    case HomePresence::Kind::ready:
        dot = accent.opacity(0.85);
        ink = DesignSystem::secondaryText.resolved();
        break;
    case HomePresence::Kind::listening:
    case HomePresence::Kind::finalizing:
        fill = accent.opacity(0.1);
        edge = accent.opacity(0.28);
        break;
    case HomePresence::Kind::needsAction:
        dot = accentText;
        break;
    }
    // The text is taken once and used for both display and accessibility label, so what is read
    // aloud matches what is seen.
    auto const text = presence.text();
    auto const capsule = ui::Shape::capsule(true);
    return ui::row({ ui::shape(ui::Shape::circle(), dot).frame(5, 5),
                       ui::text(text).font(ui::Font::system(11, ui::FontWeight::medium)).foreground(ink) },
        ui::VAlign::center, 6)
        .padding(ui::EdgeInsets { 4, 9, 4, 9 })
        .background(fill, capsule)
        .stroke(capsule, edge, 0.5)
        .accessibilityGrouping(ui::Accessibility::Grouping::combine)
        .accessibilityLabel(text)
        .id("home-readiness");
}

} // namespace lumora
