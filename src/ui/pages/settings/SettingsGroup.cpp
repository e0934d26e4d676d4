/*
 * Draws a titled settings group and decides whether a running search leaves it visible. A group's
 * body tests its own title and subtitle first, then yields either an empty placeholder or a card,
 * and the card lays the heading above a bordered column of the content. The equality operators
 * decide what may be kept between two runs: texts and spacing compare by value, views by the
 * identity of their description. The search values in the environment are cleared for everything
 * inside a card, so the test belongs to the outermost group.
 */
#include "ui/pages/settings/SettingsGroup.hpp"

#include <algorithm>

#include "app/LocalizedCatalogStore.hpp"
#include "platform/text/TextFolding.hpp"
#include "platform/ui/Views.hpp"
#include "ui/components/SettingsSearch.hpp"
#include "ui/pages/settings/SettingsSearchState.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {

namespace {

ui::Frame fillingLeading()
{
    ui::Frame frame;
    frame.maxWidth = ui::kInfinity;
    frame.alignment = ui::Alignment::topLeading();
    return frame;
}

// Compares addresses, not what would be drawn: a view built afresh counts as different even when
// it looks the same.
bool sameDescription(ui::View const& a, ui::View const& b) { return &a.data() == &b.data(); }

} // namespace

bool operator==(SettingsGroup const& a, SettingsGroup const& b)
{
    // Going through the heading's operator gives the optional action one rule in both places.
    // Contents of different lengths compare unequal.
    return SettingsGroupHeading { a.title, a.subtitle, a.action }
        == SettingsGroupHeading { b.title, b.subtitle, b.action }
    && a.spacing == b.spacing && std::ranges::equal(a.content, b.content, sameDescription);
}

bool operator==(SettingsGroupHeading const& a, SettingsGroupHeading const& b)
{
    // Both sides must agree on having an action before either is dereferenced; two missing actions
    // are equal.
    return a.title == b.title && a.subtitle == b.subtitle && a.action.has_value() == b.action.has_value()
        && (!a.action || sameDescription(*a.action, *b.action));
}

SettingsGroup settingsGroup(std::string_view titleKey, std::string_view subtitleKey, std::vector<ui::View> content)
{
    auto const language = uiLanguageCode();
    SettingsGroup group;
    group.title = localizedText(titleKey, language);
    group.subtitle = localizedText(subtitleKey, language);
    group.spacing = 12;
    group.content = std::move(content);
    return group;
}

bool SettingsGroup::matchesSearch() const
{
    // The shared state wins over the plain query when both are set. `match` is called only while a
    // search runs, and a missing title or subtitle is searched as empty text.
    if (auto const& search = ui::environment(settingsSearchState))
        return !*search->searching || *search->match(title.value_or(""), subtitle.value_or(""));
    return matchesSettingsSearch(ui::environment(settingsSearchQuery), title.value_or(""), subtitle.value_or(""));
}

ui::View SettingsGroup::body() const
{
    if (!matchesSearch())
        return SettingsHiddenGroup {};
    // Below, nothing is searched: without the query, the card stays as it is while it is typed.
    return ui::View(SettingsGroupCard { *this, settingsSearchRuns() })
        .environment(settingsSearchQuery, std::string())
        .environment(settingsSearchState, std::shared_ptr<SettingsSearchState>());
}

ui::View SettingsHiddenGroup::body() const { return ui::emptyView().frame(0, 0).accessibilityHidden(); }

ui::View SettingsGroupCard::body() const
{
    // The names bind by position, so they must follow the order in which SettingsGroup declares
    // its fields.
    auto const& [title, subtitle, action, spacing, content] = group;
    std::vector<ui::View> parts;
    if (title || subtitle || action)
        parts.push_back(SettingsGroupHeading { title, subtitle, action });
    auto const shape = ui::Shape::rounded(12, true);
    double const inset = spacing == 0 ? 4 : 12;
    // The frame widens the column before the surface, clip and border are applied, so these cover
    // the full width and not just the content's.
    parts.push_back(ui::column(content, ui::HAlign::leading, spacing)
                        .padding({ inset, 16, inset, 16 })
                        .frame(fillingLeading())
                        .background(DesignSystem::cardSurface.resolved(), shape)
                        .clip(shape)
                        .stroke(shape, DesignSystem::hairline.resolved(), 1));
    return ui::column(std::move(parts), ui::HAlign::leading, 8)
        .frame(fillingLeading())
        .preference(SettingsSearchMatchCountKey, searching ? 1 : 0);
}

ui::View SettingsGroupHeading::body() const
{
    std::vector<ui::View> heading;
    if (title)
        heading.push_back(SettingsGroupHeader { *title });
    if (subtitle) {
        heading.push_back(ui::text(*subtitle)
                              .font(ui::Font::system(12))
                              .foreground(DesignSystem::secondaryText.resolved())
                              .fixedSize(false, true));
    }
    // The column is added even when it is empty, so that a lone action still has the spacer before
    // it and stays at the trailing end.
    std::vector<ui::View> line { ui::column(std::move(heading), ui::HAlign::leading, 2), ui::spacer(12) };
    if (action)
        line.push_back(*action);
    return ui::row(std::move(line), ui::VAlign::firstTextBaseline, 12);
}

ui::View SettingsGroupHeader::body() const
{
    return ui::text(text::uppercased(title))
        .font(ui::Font::system(11, ui::FontWeight::semibold))
        .tracking(1.1)
        .foreground(DesignSystem::secondaryText.resolved())
        .accessibilityTrait("header")
        .accessibilityLabel(title);
}

} // namespace lumora
