/*
 * Supplies the pieces the sidebar's files share: localized text, shortcut help, headings, rules,
 * the face of a section row and its animation. tr() reads the interface language at each call, and
 * shortcutHelp() goes through it. sectionFace() only draws; its callers add the padding, fill, hit
 * area and press, and pass the finished face through navigationAnimated() before making it a
 * button.
 */
#include "ui/shell/detail/SidebarChrome.hpp"

#include <optional>

#include "app/LocalizedCatalogStore.hpp"
#include "platform/text/TextFolding.hpp"
#include "platform/ui/Views.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora::shell {

std::string tr(std::string_view key, std::vector<std::string> const& arguments)
{
    return localizedText(key, uiLanguageCode(), arguments);
}

std::string shortcutHelp(std::string const& label, std::string const& glyphs)
{
    return tr("nav.help.withShortcut", { label, glyphs });
}

ui::View sidebarHeading(std::string const& title)
{
    return ui::text(text::uppercased(title, ui::environment(ui::env::locale)))
        .font(ui::Font::system(9.5, ui::FontWeight::bold))
        .tracking(1.15)
        .foreground(DesignSystem::secondaryText.resolved().opacity(0.82))
        .padding(ui::EdgeInsets::horizontal(11))
        .accessibilityTrait("header");
}

ui::View hairlineRule(double opacity)
{
    // The first frame fixes the thickness at 1 and leaves the width open; the second lets the rule
    // stretch across the column.
    return ui::color(DesignSystem::hairline.resolved().opacity(opacity))
        .frame(std::nullopt, 1)
        .frame(ui::Frame { .maxWidth = ui::kInfinity })
        .accessibilityHidden();
}

ui::View sectionFace(std::string_view symbol, std::string const& title, bool selected, bool compact,
    std::optional<std::string> const& glyphs)
{
    auto const secondary = DesignSystem::secondaryText.resolved();
    // The symbol gets a fixed width of 20, so titles line up from row to row whatever the width of
    // the glyph.
    std::vector<ui::View> parts { ui::symbol(std::string(symbol))
                                      .font(ui::Font::system(
                                          14, selected ? ui::FontWeight::semibold : ui::FontWeight::regular))
                                      .foreground(selected ? DesignSystem::accent.resolved() : secondary)
                                      .frame(20, std::nullopt) };
    // Compact stops at the symbol: title and glyphs are dropped, which is why the callers set the
    // name as help and accessibility label on the button.
    if (!compact) {
        parts.push_back(ui::text(title)
                            .font(ui::Font::system(13.5, selected ? ui::FontWeight::semibold : ui::FontWeight::medium))
                            .foreground(selected ? DesignSystem::primary.resolved() : secondary)
                            .lineLimit(1)
                            .truncation(ui::Truncation::tail));
        parts.push_back(ui::spacer(0).frame(std::nullopt, 0)); // a spacer would also take the height on offer
        if (glyphs) {
            // The keycap keeps its width: a long title gives way before it.
            parts.push_back(ui::text(*glyphs)
                                .font(ui::Font::forStyle(ui::TextStyle::caption2).weighted(ui::FontWeight::semibold))
                                .foreground(secondary)
                                .fixedSize()
                                .accessibilityHidden());
        }
    }
    return ui::row(std::move(parts), ui::VAlign::center, 10);
}

ui::View navigationAnimated(ui::View view, bool reduceMotion)
{
    // With reduced motion the view goes back unchanged, with no animation attached, rather than
    // with a shorter one.
    if (reduceMotion) {
        return view;
    }
    ui::Animation easeOut;
    easeOut.curve = "easeOut";
    easeOut.durationSeconds = 0.22;
    return view.animation(easeOut);
}

} // namespace lumora::shell
