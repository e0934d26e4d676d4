/*
 * Draws the sidebar's rows for diagnostics and settings. body() reads the model and the
 * reduce-motion setting once and hands them to toolRow for each section; toolRow dresses the
 * shared sectionFace as a button that selects the section on the model. The glyphs from
 * toolShortcutGlyphs are a hint in the face and the help text; no shortcut is bound here.
 */
#include "ui/shell/SidebarToolsBlock.hpp"

#include <memory>

#include "app/LumoraModel.hpp"
#include "platform/ui/Views.hpp"
#include "ui/shell/DesignColor.hpp"
#include "ui/shell/detail/SidebarChrome.hpp"

namespace lumora {
namespace {

ui::View toolRow(std::shared_ptr<LumoraModel> const& model, Section section, bool compact, bool reduceMotion)
{
    bool const selected = *model->selectedSection == section;
    auto const name = title(section);
    auto const glyphs = toolShortcutGlyphs(section);
    auto const shape = ui::Shape::rounded(9);
    // The minimum height is set before the fill and the hit area, so the full 44 points of the row
    // take the press and not only its text.
    auto face = shell::sectionFace(symbolName(section), name, selected, compact, glyphs)
                    .padding(ui::EdgeInsets::horizontal(compact ? 0 : 7))
                    .frame(ui::Frame { .maxWidth = ui::kInfinity,
                        .minHeight = 44,
                        .alignment = compact ? ui::Alignment::center() : ui::Alignment::leading() })
                    .background(selected ? DesignSystem::insetFill.resolved() : ui::Color::clear(), shape)
                    .clip(shape);
    // A selected tool row is outlined in both forms, unlike the navigation buttons, which outline
    // only the compact one; it has no selection bar.
    if (selected) {
        face = face.stroke(shape, DesignSystem::accent.resolved().opacity(0.45), 1);
    }
    auto row = ui::button(shell::navigationAnimated(face.hitArea(shape), reduceMotion),
        [model, section] { model->selectSection(section); })
                   .buttonStyle(ui::ButtonStyle::plain)
                   .help(glyphs ? shell::shortcutHelp(name, *glyphs) : name)
                   .accessibilityLabel(name)
                   .id("tool-" + std::string(rawValue(section)));
    return selected ? row.accessibilityTrait("selected") : row;
}

} // namespace

std::optional<std::string> toolShortcutGlyphs(Section section)
{
    return section == Section::settings ? std::optional<std::string>("⌘,") : std::nullopt;
}

ui::View SidebarToolsBlock::body() const
{
    auto const model = ui::environmentObject<LumoraModel>();
    bool const reduceMotion = ui::environment(ui::env::reduceMotion);
    // Looked up even when compact: the visible heading is dropped then, but the block keeps the
    // text as its accessibility label.
    auto const heading = shell::tr("nav.group.tools");
    std::vector<ui::View> parts { shell::hairlineRule(0.8) };
    if (!compact) {
        parts.push_back(shell::sidebarHeading(heading));
    }
    for (auto section : { Section::diagnostics, Section::settings }) {
        parts.push_back(toolRow(model, section, compact, reduceMotion));
    }
    return ui::column(std::move(parts), ui::HAlign::leading, 4)
        .accessibilityGrouping(ui::Accessibility::Grouping::contain)
        .accessibilityLabel(heading);
}

} // namespace lumora
