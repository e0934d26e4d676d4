/*
 * Draws one navigation row and wires its press, hover and shortcut hint. body() builds the face
 * with sectionFace, adds the bar in the expanded form, then the fill from navigationButtonFill,
 * and wraps it all in a button that calls selectSection on the model. Hovering comes back through
 * the state: the callback sets it, and the next body() picks the fill from it.
 */
#include "ui/shell/SidebarNavigationButton.hpp"

#include "app/LumoraModel.hpp"
#include "platform/ui/Views.hpp"
#include "ui/shell/DesignColor.hpp"
#include "ui/shell/detail/SidebarChrome.hpp"

namespace lumora {

ui::Color navigationButtonFill(bool selected, bool compact, bool hovering, ui::ColorScheme scheme)
{
    // Selection is tested first, so the pointer over a selected button does not change its fill.
    if (selected) {
        return compact ? DesignSystem::accent.resolved(scheme).opacity(0.13) : DesignSystem::insetFill.resolved(scheme);
    }
    return hovering ? DesignSystem::primary.resolved(scheme).opacity(0.045) : ui::Color::clear();
}

ui::View SidebarNavigationButton::body() const
{
    auto const name = title(section);
    auto const glyphs = shortcut ? std::optional<std::string>("⌘" + *shortcut) : std::nullopt;
    auto const accent = DesignSystem::accent.resolved();
    auto const shape = ui::Shape::rounded(9);
    auto face = shell::sectionFace(symbolName(section), name, selected, compact, glyphs);
    if (!compact) {
        // The bar is laid out in both states and only turns clear when unselected, so the title
        // keeps its place as the selection moves.
        auto const bar = ui::shape(ui::Shape::rounded(2), selected ? accent : ui::Color::clear()).frame(3, 20);
        face = ui::row({ bar, face }, ui::VAlign::center, 10);
    }
    face = face.padding(ui::EdgeInsets::horizontal(compact ? 0 : 7))
               .frame(ui::Frame { .maxWidth = ui::kInfinity,
                   .minHeight = 32,
                   .alignment = compact ? ui::Alignment::center() : ui::Alignment::leading() })
               .background(
                   navigationButtonFill(selected, compact, *hovering, ui::environment(ui::env::colorScheme)), shape)
               .clip(shape);
    // Compact buttons have no bar, so an accent outline marks the selected one along with its
    // tint.
    if (selected && compact) {
        face = face.stroke(shape, accent.opacity(0.45), 1);
    }
    auto const hover = hovering;
    auto button = ui::button(shell::navigationAnimated(face.hitArea(shape), ui::environment(ui::env::reduceMotion)),
        [model = ui::environmentObject<LumoraModel>(), section = section] { model->selectSection(section); })
                      .buttonStyle(ui::ButtonStyle::plain)
                      .onHover([hover](bool inside) { hover.set(inside); })
                      .help(glyphs ? shell::shortcutHelp(name, *glyphs) : name)
                      .accessibilityLabel(name)
                      .id("nav-" + std::string(rawValue(section)));
    return selected ? button.accessibilityTrait("selected") : button;
}

} // namespace lumora
