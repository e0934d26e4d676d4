#include "ui/pages/activity/HistoryPage.hpp"

#include <map>
#include <set>
#include <utility>

#include "app/LumoraModel.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "platform/text/TextFolding.hpp"
#include "platform/ui/Views.hpp"
#include "runtime/MainExecutor.hpp"
#include "ui/components/ComponentText.hpp"
#include "ui/components/InlineEmpty.hpp"
#include "ui/components/OperationFeedback.hpp"
#include "ui/components/SearchField.hpp"
#include "ui/pages/activity/HistoryEntryRow.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {

namespace {

constexpr double kCardRadius = 14;

// One element of the lazily built list: a day's title, or one of its entries.
struct ListedItem {
    std::size_t group = 0;
    std::size_t row = 0;
    bool title = false;
};

// What the list's rows are built from, shared by its builders.
struct HistoryList {
    std::vector<HistoryDayGroup> groups;
    std::vector<ListedItem> items;
    std::set<UUID> revealed;
    std::optional<UUID> playing;
    bool transforming = false;
    DictationAudioRetention retention = DictationAudioRetention::never;
    ActivityCalendar calendar;
    Date now;
};

ui::View dayTitle(HistoryList const& list, std::size_t group)
{
    auto const& day = list.groups[group];
    auto const title = historyDayTitle(day.items.front()->date, list.now, list.calendar);
    return ui::text(text::uppercased(title, list.calendar.localeId))
        .font(ui::Font::forStyle(ui::TextStyle::subheadline).weighted(ui::FontWeight::semibold))
        .foreground(DesignSystem::secondaryText.resolved())
        .tracking(0.8)
        .padding({ group == 0 ? 0.0 : 24.0, 0, 10, 0 })
        .frame(ui::Frame { .maxWidth = ui::kInfinity, .alignment = ui::Alignment::leading() })
        .accessibilityTrait("header");
}

// One row with its piece of the day's card: rounded at the card's ends, a thin divider below all but the last.
ui::View cardRow(HistoryList const& list, std::size_t group, std::size_t index)
{
    auto const& items = list.groups[group].items;
    auto const& entry = *items[index];
    bool const first = index == 0;
    bool const last = index + 1 == items.size();
    auto const primary = DesignSystem::primary.resolved();
    ui::View row = HistoryEntryRow { .item = entry,
        .rawTextRevealed = list.revealed.count(entry.id) > 0,
        .playing = list.playing == entry.id,
        .transforming = list.transforming,
        .retention = list.retention,
        .calendar = list.calendar };
    if (!last)
        row = ui::column({ row, ui::divider().foreground(primary.opacity(0.07)) }, ui::HAlign::leading, 0);
    auto const shape = ui::Shape::uneven(
        { first ? kCardRadius : 0, first ? kCardRadius : 0, last ? kCardRadius : 0, last ? kCardRadius : 0 });
    return row.background(ui::Paint(primary.opacity(0.032)), shape)
        .innerStroke(shape, ui::Paint(primary.opacity(0.075)))
        .frame(ui::Frame { .maxWidth = ui::kInfinity, .alignment = ui::Alignment::leading() });
}

ui::View daySections(std::shared_ptr<HistoryList const> list)
{
    auto const count = list->items.size();
    return ui::lazyColumn(
        count,
        [list](std::size_t i) {
            auto const& item = list->items[i];
            auto const& group = list->groups[item.group];
            if (item.title)
                return "day-" + std::to_string(group.day.time_since_epoch().count());
            return "entry-" + group.items[item.row]->id.uuidString();
        },
        [list](std::size_t i) {
            auto const& item = list->items[i];
            return item.title ? dayTitle(*list, item.group) : cardRow(*list, item.group, item.row);
        },
        ui::HAlign::leading, 0);
}

std::shared_ptr<HistoryList const> listOf(std::vector<Transcript const*> const& filtered, HistorySearchIndex& index,
    LumoraModel& model, ActivityCalendar const& calendar)
{
    auto list = std::make_shared<HistoryList>();
    std::map<std::chrono::sys_days, std::vector<Transcript const*>> byDay;
    for (auto const* entry : filtered)
        byDay[index.dayOf(*entry)].push_back(entry);
    list->groups = sortedDayGroups(std::move(byDay));
    for (std::size_t g = 0; g < list->groups.size(); ++g) {
        list->items.push_back({ g, 0, true });
        for (std::size_t r = 0; r < list->groups[g].items.size(); ++r)
            list->items.push_back({ g, r, false });
    }
    auto const& library = model.library();
    list->revealed = *library.rawTextRevealedTranscriptIDs;
    list->playing = *library.playingDictationAudioID;
    list->transforming = *model.insertion().isTransforming;
    list->retention = *library.dictationAudioRetention;
    list->calendar = calendar;
    list->now = model.mainExecutor().clock().now();
    return list;
}

ui::View filterRow(HistoryPage const& page, std::vector<ApplicationChoice> const& choices, std::size_t count,
    std::shared_ptr<LumoraModel> const& model)
{
    std::vector<ui::PickerOption> options { { "all", componentText("history.filter.allApplications") } };
    for (auto const& choice : choices)
        options.push_back({ choice.key, choice.name });
    auto const flagged = page.flaggedOnly;
    bool const on = *flagged;
    auto flagButton
        = ui::button(ui::label(componentText("history.filter.flagged"), on ? "flag.fill" : "flag"),
            [flagged] { flagged.set(!*flagged); })
              .buttonStyle(ui::ButtonStyle::bordered)
              .accessibilityValue(componentText(on ? "history.filter.flaggedOn" : "history.filter.flaggedOff"))
              .id("history-flagged");
    if (on)
        flagButton = flagButton.tint(DesignSystem::accent.resolved());
    auto const libraryLabel = componentText("history.action.libraryMenuAria");
    auto library = ui::menu("⋯",
        { ui::button(componentText("history.action.importLibrary"),
              [model] {
                  model->library().libraryFileTask = spawn(model->mainExecutor(), model->library().importBackup());
              }),
            ui::button(componentText("history.action.exportLibrary"),
                [model] {
                    model->library().libraryFileTask = spawn(model->mainExecutor(), model->library().exportBackup());
                }) })
                       .buttonStyle(ui::ButtonStyle::borderless)
                       .accessibilityLabel(libraryLabel)
                       .help(libraryLabel)
                       .id("history-library");
    return ui::row({ ui::picker(componentText("history.filter.application"), page.selectedApplication.binding(),
                         std::move(options))
                           .frame(ui::Frame { .maxWidth = 190 })
                           .id("history-application"),
                       std::move(flagButton), ui::spacer(),
                       ui::text(HistoryPage::counterText(count))
                           .font(ui::Font::forStyle(ui::TextStyle::caption))
                           .foreground(DesignSystem::secondaryText.resolved())
                           .id("history-count"),
                       std::move(library) },
        ui::VAlign::center, 10);
}

// The three filters; the query's text is matched folded, an empty query passing every entry.
bool passes(Transcript const& entry, HistoryPage::Filters const& filters, std::string_view foldedQuery,
    HistorySearchIndex& index)
{
    if (filters.application != "all"
        && (!entry.targetApplication || applicationKey(*entry.targetApplication) != filters.application))
        return false;
    if (filters.flaggedOnly && !entry.isFlagged.value_or(false))
        return false;
    return filters.query.empty() || index.matches(entry, foldedQuery);
}

} // namespace

bool HistoryPage::matchesFilters(Transcript const& entry, Filters const& filters, HistorySearchIndex& index)
{
    return passes(entry, filters, index.foldQuery(filters.query), index);
}

std::vector<Transcript const*> HistoryPage::filteredHistory(
    std::vector<Transcript> const& history, Filters const& filters, HistorySearchIndex& index)
{
    auto const folded = index.foldQuery(filters.query); // once for the whole list
    std::vector<Transcript const*> passing;
    for (auto const& entry : history) {
        if (passes(entry, filters, folded, index))
            passing.push_back(&entry);
    }
    return passing;
}

std::vector<ApplicationChoice> HistoryPage::applicationChoices(
    std::vector<Transcript> const& history, std::string_view localeId)
{
    std::vector<ApplicationChoice> choices;
    std::map<std::string, std::size_t> byKey;
    for (auto const& entry : history) {
        if (!entry.targetApplication)
            continue;
        auto key = applicationKey(*entry.targetApplication);
        auto [it, added] = byKey.try_emplace(key, choices.size());
        if (added)
            choices.push_back({ std::move(key), entry.targetApplication->name });
        else
            choices[it->second].name = entry.targetApplication->name; // the oldest entry's name stays
    }
    sortApplicationChoices(choices, localeId);
    return choices;
}

std::string HistoryPage::counterText(std::size_t count)
{
    return componentText(count >= 2 ? "history.count.dictationsMany" : "history.count.dictationsOne",
        { { "count", std::to_string(count) } });
}

ui::View HistoryPage::body() const
{
    auto const model = ui::environmentObject<LumoraModel>();
    auto& holder = **index_;
    if (!holder.index)
        holder.index = std::make_unique<HistorySearchIndex>(calendar.localeId, calendar.timeZoneId);
    auto const& history = *model->library().history;
    Filters const filters { *model->librarySearch, *selectedApplication, *flaggedOnly };
    auto const filtered = filteredHistory(history, filters, *holder.index);

    auto const search = SearchField { ui::Binding<std::string>([model] { return *model->librarySearch; },
                                          [model](std::string text) { model->librarySearch = std::move(text); }),
        componentText("history.search.dictationsPlaceholder") };
    auto const filters_ = filterRow(*this, applicationChoices(history, calendar.localeId), filtered.size(), model);
    auto const header
        = ui::firstFitting({ ui::row({ search, filters_ }, ui::VAlign::center, 10).id("history-header-row"),
            ui::column(
                { ui::View(search).frame(ui::Frame { .maxWidth = ui::kInfinity }), filters_ }, ui::HAlign::leading, 10)
                .id("history-header-column") });

    ui::View list = filtered.empty() ? ui::View(history.empty()
                            ? InlineEmpty { "doc.text.magnifyingglass", componentText("history.empty.title"),
                                componentText("history.empty.detail"), std::nullopt, nullptr }
                            : InlineEmpty { "doc.text.magnifyingglass", componentText("meetings.list.noResultTitle"),
                                componentText("history.empty.noResultDetail"), std::nullopt, nullptr })
                                     : daySections(listOf(filtered, *holder.index, *model, calendar));
    return ui::column(
        { header, list.id("history-list"), OperationFeedback { *model->operationMessage } }, ui::HAlign::leading, 20)
        .frame(ui::Frame { .maxWidth = ui::kInfinity, .alignment = ui::Alignment::topLeading() });
}

} // namespace lumora
