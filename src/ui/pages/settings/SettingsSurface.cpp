/*
 * Draws the settings page and routes its state. The surface owns the tab, the search object and
 * the match count, and hands them to a fixed header and a scrolling results area below it. The
 * header writes the tab through a binding and the query through the search object, and the results
 * choose between one tab and all of them. The match count travels the other way, as a preference
 * raised from within the page and stored by the surface, which then passes it down again.
 */
#include "ui/pages/settings/SettingsSurface.hpp"

#include <cmath>
#include <cstdint>
#include <vector>

#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "platform/text/TextFolding.hpp"
#include "platform/ui/Views.hpp"
#include "ui/components/InlineEmpty.hpp"
#include "ui/components/SearchField.hpp"
#include "ui/components/SettingsSearch.hpp"
#include "ui/pages/NamedPlaceholders.hpp"
#include "ui/pages/settings/SettingsGeneralTab.hpp"
#include "ui/pages/settings/SettingsPageMetrics.hpp"
#include "ui/pages/settings/SettingsSectionsColumn.hpp"
#include "ui/shell/DesignColor.hpp"
#include "ui/shell/Section.hpp"

namespace lumora {

namespace {

constexpr double settingRowWidth = 640;

std::string surfaceText(std::string_view key) { return localizedText(key, uiLanguageCode()); }

// Sets no height, so a view framed this way takes the offered width but keeps its own height.
ui::Frame fillingWidth(ui::Alignment alignment)
{
    ui::Frame frame;
    frame.maxWidth = ui::kInfinity;
    frame.alignment = alignment;
    return frame;
}

// The column of the page, `pageWidth` wide: its content at the leading edge of the metrics' content width, centred
// between the side paddings. Its width is given, not taken from what the page offers: the header stands in a column
// whose height is the window's, where a frame that takes all it is offered would take height too and push the scroll
// area below the window.
ui::View pageColumn(ui::View content, SettingsPageMetrics const& metrics, double pageWidth)
{
    // The order matters: the content width is fixed first, the side paddings go around it, and the
    // outer frame then centres the padded block in the page width.
    return content.frame(metrics.contentWidth, std::nullopt, ui::Alignment::topLeading())
        .padding(ui::EdgeInsets::horizontal(metrics.sidePadding))
        .frame(pageWidth, std::nullopt, ui::Alignment::top());
}

ui::View borderLine(double pageWidth) { return ui::color(DesignSystem::hairline.resolved()).frame(pageWidth, 1); }

// Builds the tabs first and puts the empty state after them, not in their place. The count comes
// from views inside the page, so dropping the tabs at zero would leave nothing there to report a
// match for the next query.
ui::View searchResults(std::string const& syncStatus, SettingsSearchState const& search, int matchCount)
{
    std::vector<ui::View> parts;
    for (auto const tab : allSettingsTabs)
        parts.push_back(
            ui::View(SettingsTabContent { tab, syncStatus }).id("settings-tab-" + std::string(rawValue(tab))));
    // The query is read only in this branch, so the results follow its text only while the empty
    // state is shown; otherwise the match flags are enough.
    if (matchCount == 0) {
        auto const trimmedQuery = std::string(text::trimmingWhitespaceAndNewlines(*search.query));
        parts.push_back(ui::View(
            InlineEmpty { "magnifyingglass", surfaceText("settings.search.emptyTitle"),
                fillingNamedPlaceholders(surfaceText("settings.search.emptyDetail"), { { "query", trimmedQuery } }),
                std::nullopt, nullptr })
                            .id("settings-search-empty"));
    }
    return ui::group(std::move(parts));
}

// The look comes from `shown` and the tap writes through `selection`. Passing the shown tab as a
// plain value lets the tab bar compare it and be drawn again when it changes.
ui::View tabTile(SettingsTab tab, SettingsTab shown, ui::Binding<SettingsTab> selection)
{
    bool const selected = shown == tab;
    auto const accent = DesignSystem::accent.resolved();
    auto const shape = ui::Shape::rounded(9, true);
    ui::Frame tile;
    tile.minWidth = 78;
    tile.minHeight = 52;
    // The hit area comes after the frame and background, so the whole tile of at least 78 by 52
    // takes the click, not just the symbol and the text.
    auto face
        = ui::column({ ui::symbol(std::string(systemImage(tab)))
                             .font(ui::Font::system(15, ui::FontWeight::medium))
                             .accessibilityHidden(),
                         ui::text(title(tab))
                             .font(ui::Font::system(12, selected ? ui::FontWeight::semibold : ui::FontWeight::regular))
                             .lineLimit(1)
                             .minimumScale(0.8) },
            ui::HAlign::center, 4)
              .foreground(selected ? accent : DesignSystem::secondaryText.resolved())
              .padding(ui::EdgeInsets::horizontal(12))
              .frame(tile)
              .background(selected ? accent.opacity(0.12) : ui::Color::clear(), shape)
              .hitArea(ui::Shape::rectangle());
    return ui::button(face, [selection, tab] { selection.set(tab); })
        .buttonStyle(ui::ButtonStyle::plain)
        .help(title(tab))
        .accessibilityLabel(title(tab))
        .selected(selected)
        .id("settings-tab-tile-" + std::string(rawValue(tab)));
}

} // namespace

// The closures capture copies of the state handles and the search pointer, not the surface itself,
// so they do not depend on this value living on after the body returns.
ui::View SettingsSurface::body() const
{
    auto model = ui::environmentObject<LumoraModel>();
    auto const tabs = tab;
    auto const state = search.get();
    auto const count = searchMatchCount;
    auto const status = syncStatus;
    auto const content = ui::sizeReader([tabs, state, count, status](ui::Size size) {
        auto const metrics = SettingsPageMetrics::forWidth(size.width);
        // Takes the tab and the count as plain values, which its equality compares; a change in
        // either one makes the results again.
        ui::View const results = SettingsSurfaceResults { *tabs, status, *count, state };
        // A NaN or negative width becomes 0 before it is used as a fixed column width, while 800
        // stays 800. NaN needs its own test because comparing it with 0 is false.
        auto const width = std::isnan(size.width) || size.width < 0 ? 0 : size.width;
        // The layout plan is put in the environment of the scroll area alone; the header gets what
        // it needs from the metrics as `compact`.
        auto const scrolling = ui::scroll(
            pageColumn(ui::column({ results }, ui::HAlign::leading, metrics.plan.rowSpacing), metrics, width)
                .padding({ 20, 0, 20, 0 }))
                                   .environment(settingsLayoutPlan, metrics.plan)
                                   .id("settings-scroll");
        return ui::column(
            { pageColumn(SettingsSurfaceHeader { state, tabs.binding(), metrics.compact, *tabs }, metrics, width),
                borderLine(width), scrolling },
            ui::HAlign::leading, 0)
            .frame(size.width, size.height, ui::Alignment::topLeading());
    });
    // The search object and the row width are set outside the size reader, so the header and the
    // results both stand below them.
    return content.frame(ui::filling(ui::Alignment::topLeading()))
        .background(DesignSystem::canvas.resolved())
        .environment(settingsSearchState, state)
        .environment(settingsRowWidth, std::optional<double>(settingRowWidth))
        .onPreferenceChange<int>(SettingsSearchMatchCountKey, [count](int const& total) { count.set(total); })
        .onChange<std::int64_t>(*model->settingsOpenRequests, [tabs, state](std::int64_t const&, std::int64_t const&) {
            // Both resets are needed: with a query left in place the results would still show the
            // search instead of the opening tab. Going through setQuery also brings the searching
            // flag and the match flags back in line.
            tabs.set(openingTab);
            state->setQuery(std::string());
        });
}

ui::View SettingsSurfaceResults::body() const
{
    // Reads the searching flag, not the query, so typing a second letter after a first does not by
    // itself run this body again. A query of spaces alone counts as no search and keeps the
    // selected tab.
    if (!*search->searching)
        return ui::View(SettingsTabContent { tab, syncStatus }).id("settings-tab-" + std::string(rawValue(tab)));
    return searchResults(syncStatus, *search, matchCount);
}

ui::View SettingsSurfaceHeader::body() const
{
    // The spacer, at least 12 wide, pushes the search field to the trailing edge, and the row
    // lines up the field with the first line of the heading.
    return ui::column({ ui::row({ SettingsSurfaceHeading {}, ui::spacer(12),
                                    ui::View(SettingsSearchBox { search }).id("settings-search") },
                            ui::VAlign::firstTextBaseline, 16),
                          SettingsTabBar { selection, compact, shownTab } },
        ui::HAlign::leading, 12)
        .padding({ 20, 0, 12, 0 })
        .frame(fillingWidth(ui::Alignment::leading()));
}

ui::View SettingsSurfaceHeading::body() const
{
    return ui::column({ ui::text(surfaceText("nav.section." + std::string(rawValue(Section::settings))))
                              .font(ui::Font::system(22, ui::FontWeight::semibold))
                              .tracking(-0.4)
                              .accessibilityTrait("header"),
                          ui::text(surfaceText("settings.page.subtitle"))
                              .font(ui::Font::system(12))
                              .foreground(DesignSystem::secondaryText.resolved())
                              .fixedSize(false, true) },
        ui::HAlign::leading, 4);
}

ui::View SettingsSearchBox::body() const
{
    ui::Frame field;
    field.maxWidth = 300;
    auto const state = search;
    // Writes go through setQuery rather than straight to the published query, which would leave
    // the searching flag and the matches at the previous text.
    ui::Binding<std::string> const query(
        [state] { return *state->query; }, [state](std::string text) { state->setQuery(std::move(text)); });
    return ui::View(SearchField { query, surfaceText("settings.search.hint") })
        .frame(field)
        .accessibilityLabel(surfaceText("settings.search.label"));
}

ui::View SettingsTabBar::body() const
{
    auto const label = surfaceText("settings.picker.category");
    if (compact) {
        std::vector<ui::PickerOption> options;
        for (auto const tab : allSettingsTabs)
            options.push_back({ std::string(rawValue(tab)), title(tab) });
        auto const bound = selection;
        // The menu deals in strings and the selection in tabs, so this binding converts both ways.
        // A string that names no tab is ignored and the selection stays as it was.
        ui::Binding<std::string> raw([bound] { return std::string(rawValue(bound.get())); },
            [bound](std::string value) {
                if (auto const tab = settingsTabFromRawValue(value))
                    bound.set(*tab);
            });
        return ui::picker(label, raw, std::move(options)).fixedSize().id("settings-tab-menu");
    }
    std::vector<ui::View> tiles;
    // Each tile gets the same binding to write to, while `shownTab` decides which one is drawn as
    // selected.
    for (auto const tab : allSettingsTabs)
        tiles.push_back(tabTile(tab, shownTab, selection));
    return ui::row(std::move(tiles), ui::VAlign::center, 4)
        .accessibilityGrouping(ui::Accessibility::Grouping::contain)
        .accessibilityLabel(label)
        .id("settings-tab-bar");
}

ui::View SettingsTabContent::body() const
{
    std::vector<ui::View> parts;
    if (tab == SettingsTab::general)
        parts.push_back(SettingsGeneralTab {});
    // Added for the general tab as well, where the column is an empty view, so the parts need no
    // second case.
    parts.push_back(SettingsSectionsColumn { tab, syncStatus });
    return ui::group(std::move(parts));
}

ui::View ProductPages::Settings::body() const { return SettingsSurface { syncStatus }; }

} // namespace lumora
