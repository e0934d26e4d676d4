#include "ui/pages/activity/HistoryPage.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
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
    std::shared_ptr<std::vector<HistoryDayGroup> const> groups;
    std::shared_ptr<std::vector<ListedItem> const> items;
    std::shared_ptr<std::vector<std::string> const> ids; // one per item
    std::shared_ptr<std::unordered_map<std::string_view, std::size_t> const> positions; // id -> item
    std::set<UUID> revealed;
    std::optional<UUID> playing;
    bool transforming = false;
    DictationAudioRetention retention = DictationAudioRetention::never;
    ActivityCalendar calendar;
    Date now;
};

// A day's title. A value, so that a title already built stays as it is while the list moves around it.
struct HistoryDayTitle {
    Date date; // of the day's newest entry
    Date now;
    ActivityCalendar calendar;
    bool first = false;

    ui::View body() const
    {
        auto const title = historyDayTitle(date, now, calendar);
        return ui::text(text::uppercased(title, calendar.localeId))
            .font(ui::Font::forStyle(ui::TextStyle::subheadline).weighted(ui::FontWeight::semibold))
            .foreground(DesignSystem::secondaryText.resolved())
            .tracking(0.8)
            .padding({ first ? 0.0 : 24.0, 0, 10, 0 })
            .frame(ui::Frame { .maxWidth = ui::kInfinity, .alignment = ui::Alignment::leading() })
            .accessibilityTrait("header");
    }
    friend bool operator==(HistoryDayTitle const& a, HistoryDayTitle const& b)
    {
        return a.date == b.date && a.now == b.now && a.first == b.first && a.calendar.localeId == b.calendar.localeId
            && a.calendar.timeZoneId == b.calendar.timeZoneId;
    }
};

ui::View dayTitle(HistoryList const& list, std::size_t group)
{
    return HistoryDayTitle { (*list.groups)[group].items.front()->date, list.now, list.calendar, group == 0 };
}

// One row with its piece of the day's card: rounded at the card's ends, a thin divider below all but the last. A
// value, so that a row already built is kept whole while rows come and go around it.
struct HistoryCardRow {
    HistoryEntryRow row;
    bool first = false;
    bool last = false;

    ui::View body() const
    {
        auto const primary = DesignSystem::primary.resolved();
        // The row's own states (expanded, hovered) live at the row's place: bound to this card's, a change would
        // draw the card again over a row that compares equal, and the row would not change.
        HistoryEntryRow own = row;
        own.expanded = {};
        own.hovering = {};
        ui::View content = std::move(own);
        if (!last)
            content = ui::column({ content, ui::divider().foreground(primary.opacity(0.07)) }, ui::HAlign::leading, 0);
        auto const shape = ui::Shape::uneven(
            { first ? kCardRadius : 0, first ? kCardRadius : 0, last ? kCardRadius : 0, last ? kCardRadius : 0 });
        return content.background(ui::Paint(primary.opacity(0.032)), shape)
            .innerStroke(shape, ui::Paint(primary.opacity(0.075)))
            .frame(ui::Frame { .maxWidth = ui::kInfinity, .alignment = ui::Alignment::leading() });
    }
    friend bool operator==(HistoryCardRow const&, HistoryCardRow const&) = default;
};

ui::View cardRow(HistoryList const& list, std::size_t group, std::size_t index)
{
    auto const& items = (*list.groups)[group].items;
    auto const& entry = *items[index];
    return HistoryCardRow { HistoryEntryRow { .item = entry,
                                .rawTextRevealed = list.revealed.count(entry.id) > 0,
                                .playing = list.playing == entry.id,
                                .transforming = list.transforming,
                                .retention = list.retention,
                                .calendar = list.calendar },
        index == 0, index + 1 == items.size() };
}

// The list the rows are built from now: a new list over the same items (a row's state changed) is put here, so the
// column keeps its rows' places instead of laying out every row again.
struct ShownList {
    std::shared_ptr<HistoryList const> list;
};

// The day titles and rows, built as they come into view.
ui::View lazyList(std::shared_ptr<ShownList const> const& shown)
{
    auto const& items = shown->list;
    // Rows found by id: laying the list out again looks up the rows it measured, not every entry's id. The items,
    // ids and places are those of every list shown through `shown`.
    return ui::lazyColumn(
        items->items->size(), [ids = items->ids](std::size_t i) { return (*ids)[i]; },
        [positions = items->positions](std::string const& id) -> std::optional<std::size_t> {
            auto const found = positions->find(id);
            if (found == positions->end())
                return std::nullopt;
            return found->second;
        },
        [shown](std::size_t i) {
            auto const& list = *shown->list;
            auto const& item = (*list.items)[i];
            return item.title ? dayTitle(list, item.group) : cardRow(list, item.group, item.row);
        },
        ui::HAlign::leading, 0);
}

// The list is made again only when what it shows changed, so a render that finds the same list keeps every row; its
// column is described once per list, so that a scroll, which runs this again, finds the rows it laid out already.
struct HistoryListView {
    std::shared_ptr<HistoryList const> list;
    ui::View column;

    ui::View body() const { return column; }
    friend bool operator==(HistoryListView const& a, HistoryListView const& b) { return a.list == b.list; }
};

// What the header's controls do, made once per page so that the header compares equal while its figures do.
struct HistoryActions {
    std::function<void(std::string)> search;
    std::function<void(std::string)> chooseApplication;
    std::function<void()> toggleFlagged;
    std::function<void()> importLibrary;
    std::function<void()> exportLibrary;
};

// What the filters and the grouping depend on in an entry; flags apart, as they change the list only when it shows
// flagged entries alone.
struct EntryShape {
    UUID id;
    Date date;
    std::string text;
    std::optional<FocusedApplication> application;
    bool flagged = false;

    bool sameButFlag(Transcript const& entry) const
    {
        return id == entry.id && date == entry.date && text == entry.text && application == entry.targetApplication;
    }
};

// Whether the history kept its entries, texts, dates and applications (flags aside), in order.
bool sameShape(std::vector<EntryShape> const& shape, std::vector<Transcript> const& history)
{
    if (shape.size() != history.size())
        return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (!shape[i].sameButFlag(history[i]))
            return false;
    }
    return true;
}

// The search, the filters, the counter and the backup menu, in a row while they fit, else stacked.
struct HistoryHeader {
    std::string query;
    std::vector<ApplicationChoice> choices;
    std::string application;
    bool flaggedOnly = false;
    std::size_t count = 0;
    std::shared_ptr<HistoryActions const> actions;

    ui::View filterRow() const
    {
        std::vector<ui::PickerOption> options { { "all", componentText("history.filter.allApplications") } };
        for (auto const& choice : choices)
            options.push_back({ choice.key, choice.name });
        auto flagButton
            = ui::button(ui::label(componentText("history.filter.flagged"), flaggedOnly ? "flag.fill" : "flag"),
                actions->toggleFlagged)
                  .buttonStyle(ui::ButtonStyle::bordered)
                  .accessibilityValue(
                      componentText(flaggedOnly ? "history.filter.flaggedOn" : "history.filter.flaggedOff"))
                  .fixedSize()
                  .id("history-flagged");
        if (flaggedOnly)
            flagButton = flagButton.tint(DesignSystem::accent.resolved());
        auto const libraryLabel = componentText("history.action.libraryMenuAria");
        auto library = ui::menu("⋯",
            { ui::button(componentText("history.action.importLibrary"), actions->importLibrary),
                ui::button(componentText("history.action.exportLibrary"), actions->exportLibrary) })
                           .buttonStyle(ui::ButtonStyle::borderless)
                           .accessibilityLabel(libraryLabel)
                           .help(libraryLabel)
                           .id("history-library");
        ui::Binding<std::string> const selection([chosen = application] { return chosen; },
            [actions = actions](std::string key) { actions->chooseApplication(std::move(key)); });
        // The pop-up alone keeps to 190 points, its title beside it, so that its choice shows whole.
        auto const applicationTitle = componentText("history.filter.application");
        auto picker = ui::row({ ui::text(applicationTitle).fixedSize(),
                                  ui::picker("", selection, std::move(options))
                                      .accessibilityLabel(applicationTitle)
                                      .frame(ui::Frame { .maxWidth = 190 })
                                      .fixedSize(true, false)
                                      .id("history-application") },
            ui::VAlign::center, 6);
        return ui::row({ std::move(picker), std::move(flagButton), ui::spacer(),
                           ui::text(HistoryPage::counterText(count))
                               .font(ui::Font::forStyle(ui::TextStyle::caption))
                               .foreground(DesignSystem::secondaryText.resolved())
                               .fixedSize()
                               .id("history-count"),
                           std::move(library) },
            ui::VAlign::center, 10);
    }

    ui::View body() const
    {
        auto const search
            = SearchField { ui::Binding<std::string>([typed = query] { return typed; },
                                [actions = actions](std::string text) { actions->search(std::move(text)); }),
                  componentText("history.search.dictationsPlaceholder") };
        auto const filters = filterRow();
        return ui::firstFitting({ ui::row({ search, filters }, ui::VAlign::center, 10).id("history-header-row"),
            ui::column(
                { ui::View(search).frame(ui::Frame { .maxWidth = ui::kInfinity }), filters }, ui::HAlign::leading, 10)
                .id("history-header-column") });
    }
    friend bool operator==(HistoryHeader const&, HistoryHeader const&) = default;
};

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

struct HistoryPage::Worked {
    struct Day {
        std::chrono::sys_days day;
        std::vector<std::size_t> entries; // positions in the history
    };
    std::unique_ptr<HistorySearchIndex> index;
    LumoraModel* model = nullptr;
    ui::Connection historyChanged;
    std::uint64_t version = 0; // of the model's history, counted by its changes
    std::optional<std::uint64_t> seenVersion; // the one what follows was worked out from
    // Since then: the places of entries edited in place, unless any other change came.
    std::vector<std::size_t> edited;
    bool reshaped = false;
    std::vector<EntryShape> shape;
    std::vector<ApplicationChoice> choices;
    std::optional<Filters> filters;
    std::vector<Day> days;
    std::size_t count = 0; // entries passing the filters
    std::shared_ptr<std::vector<ListedItem> const> items;
    std::shared_ptr<std::vector<std::string> const> ids;
    std::shared_ptr<std::unordered_map<std::string_view, std::size_t> const> positions;
    std::shared_ptr<std::vector<HistoryDayGroup> const> groups; // of `days`, pointing into the history stored at
    Transcript const* groupsOver = nullptr;
    std::shared_ptr<HistoryList const> list;
    std::shared_ptr<ShownList> shown; // `list`, for the rows of `column`
    ui::View column;
};

// What its controls do are bound to the page's own state, so they are made for each page.
struct HistoryPage::Memo {
    std::shared_ptr<Worked> own;
    LumoraModel* model = nullptr;
    std::shared_ptr<HistoryActions const> actions;
};

std::shared_ptr<HistoryPage::Worked> HistoryPage::newWorked() { return std::make_shared<Worked>(); }

std::shared_ptr<HistoryPage::Memo> HistoryPage::newMemo() { return std::make_shared<Memo>(); }

ui::View HistoryPage::body() const
{
    auto const model = ui::environmentObject<LumoraModel>();
    auto& page = **memo_;
    auto kept = ui::environment(keptHistoryWork);
    if (!kept) {
        if (!page.own)
            page.own = newWorked();
        kept = page.own;
    }
    auto& memo = *kept;
    if (memo.model != model.get()) {
        memo = Worked {};
        memo.model = model.get();
        memo.historyChanged = model->library().history.changed().connect(
            [&memo, library = &model->library()](std::vector<Transcript> const&) {
                ++memo.version;
                if (auto const at = library->historyEntryBeingEdited())
                    memo.edited.push_back(*at);
                else
                    memo.reshaped = true;
            });
    }
    if (page.model != model.get()) {
        page.model = model.get();
        auto const application = selectedApplication;
        auto const flagged = flaggedOnly;
        page.actions = std::make_shared<HistoryActions const>(HistoryActions {
            [model](std::string text) { model->librarySearch = std::move(text); },
            [application](std::string key) { application.set(std::move(key)); }, [flagged] { flagged.set(!*flagged); },
            [model] {
                model->library().libraryFileTask = spawn(model->mainExecutor(), model->library().importBackup());
            },
            [model] {
                model->library().libraryFileTask = spawn(model->mainExecutor(), model->library().exportBackup());
            } });
    }
    if (!memo.index || memo.index->localeId() != calendar.localeId || memo.index->timeZoneId() != calendar.timeZoneId) {
        memo.index = std::make_unique<HistorySearchIndex>(calendar.localeId, calendar.timeZoneId);
        memo.seenVersion.reset();
        memo.shape.clear();
        memo.filters.reset();
    }
    auto& index = *memo.index;
    auto const& history = *model->library().history;
    Filters const filters { *model->librarySearch, *selectedApplication, *flaggedOnly };

    // A newer history with the same entries (other flags, ratings or raw texts) keeps the choices and, unless only
    // flagged entries show, the day groups; anything else works them out again.
    bool regroup = memo.filters != filters;
    bool const moved = memo.seenVersion != memo.version;
    if (moved) {
        // Edits in place since the last render: only the entries they changed are looked at.
        bool const editsOnly = !memo.reshaped && memo.seenVersion && memo.shape.size() == history.size();
        std::vector<std::size_t> looked;
        if (editsOnly) {
            looked = memo.edited;
        } else {
            looked.resize(history.size());
            std::iota(looked.begin(), looked.end(), std::size_t { 0 });
        }
        bool const kept = editsOnly
            ? std::all_of(looked.begin(), looked.end(),
                [&](std::size_t at) { return at < history.size() && memo.shape[at].sameButFlag(history[at]); })
            : sameShape(memo.shape, history);
        bool flagsChanged = false;
        if (kept) {
            for (auto const i : looked) {
                bool const flagged = history[i].isFlagged.value_or(false);
                flagsChanged = flagsChanged || memo.shape[i].flagged != flagged;
                memo.shape[i].flagged = flagged;
            }
        } else {
            memo.shape.clear();
            memo.shape.reserve(history.size());
            for (auto const& entry : history)
                memo.shape.push_back(
                    { entry.id, entry.date, entry.text, entry.targetApplication, entry.isFlagged.value_or(false) });
            memo.choices = applicationChoices(history, calendar.localeId);
        }
        regroup = regroup || !kept || (flagsChanged && filters.flaggedOnly);
        memo.seenVersion = memo.version;
        memo.edited.clear();
        memo.reshaped = false;
    }
    if (regroup) {
        auto const filtered = filteredHistory(history, filters, index);
        memo.count = filtered.size();
        std::map<std::chrono::sys_days, std::vector<Transcript const*>> byDay;
        for (auto const* entry : filtered)
            byDay[index.dayOf(*entry)].push_back(entry);
        memo.days.clear();
        auto items = std::make_shared<std::vector<ListedItem>>();
        auto ids = std::make_shared<std::vector<std::string>>();
        for (auto& group : sortedDayGroups(std::move(byDay))) {
            auto const g = memo.days.size();
            items->push_back({ g, 0, true });
            ids->push_back("day-" + std::to_string(group.day.time_since_epoch().count()));
            Worked::Day day { group.day, {} };
            for (std::size_t r = 0; r < group.items.size(); ++r) {
                day.entries.push_back(static_cast<std::size_t>(group.items[r] - history.data()));
                items->push_back({ g, r, false });
                ids->push_back("entry-" + group.items[r]->id.uuidString());
            }
            memo.days.push_back(std::move(day));
        }
        auto positions = std::make_shared<std::unordered_map<std::string_view, std::size_t>>();
        positions->reserve(ids->size());
        for (std::size_t i = 0; i < ids->size(); ++i)
            positions->emplace((*ids)[i], i);
        memo.items = std::move(items);
        memo.ids = std::move(ids);
        memo.positions = std::move(positions);
        memo.filters = filters;
    }

    // The rows' shared state: a list that shows the same entries with the same state stays the same list.
    auto const& library = model->library();
    auto const now = model->mainExecutor().clock().now();
    auto const& last = memo.list;
    bool const sameRows = last && !moved && !regroup && last->revealed == *library.rawTextRevealedTranscriptIDs
        && last->playing == *library.playingDictationAudioID && last->transforming == *model->insertion().isTransforming
        && last->retention == *library.dictationAudioRetention && last->calendar.localeId == calendar.localeId
        && last->calendar.timeZoneId == calendar.timeZoneId && index.dayOf(last->now) == index.dayOf(now);
    if (!sameRows && !memo.days.empty()) {
        // The same days over the same storage point at the same entries: an edit in place keeps them.
        if (regroup || !memo.groups || memo.groupsOver != history.data()) {
            auto groups = std::make_shared<std::vector<HistoryDayGroup>>();
            groups->reserve(memo.days.size());
            for (auto const& day : memo.days) {
                HistoryDayGroup group { day.day, {} };
                group.items.reserve(day.entries.size());
                for (auto const at : day.entries)
                    group.items.push_back(&history[at]);
                groups->push_back(std::move(group));
            }
            memo.groups = std::move(groups);
            memo.groupsOver = history.data();
        }
        auto list = std::make_shared<HistoryList>();
        list->groups = memo.groups;
        list->items = memo.items;
        list->ids = memo.ids;
        list->positions = memo.positions;
        list->revealed = *library.rawTextRevealedTranscriptIDs;
        list->playing = *library.playingDictationAudioID;
        list->transforming = *model->insertion().isTransforming;
        list->retention = *library.dictationAudioRetention;
        list->calendar = calendar;
        list->now = now;
        bool const sameItems = memo.shown && memo.shown->list->items == list->items;
        memo.list = std::move(list);
        if (sameItems) {
            memo.shown->list = memo.list;
        } else {
            memo.shown = std::make_shared<ShownList>(ShownList { memo.list });
            memo.column = lazyList(memo.shown);
        }
    } else if (memo.days.empty()) {
        memo.list.reset();
        memo.shown.reset();
        memo.column = ui::emptyView();
    }

    auto const header = HistoryHeader { filters.query, memo.choices, filters.application, filters.flaggedOnly,
        memo.count, page.actions };
    ui::View list = !memo.list ? ui::View(history.empty()
                            ? InlineEmpty { "doc.text.magnifyingglass", componentText("history.empty.title"),
                                componentText("history.empty.detail"), std::nullopt, nullptr }
                            : InlineEmpty { "doc.text.magnifyingglass", componentText("meetings.list.noResultTitle"),
                                componentText("history.empty.noResultDetail"), std::nullopt, nullptr })
                               : ui::View(HistoryListView { memo.list, memo.column });
    return ui::column({ ui::View(header), list.id("history-list"), OperationFeedback { *model->operationMessage } },
        ui::HAlign::leading, 20)
        .frame(ui::Frame { .maxWidth = ui::kInfinity, .alignment = ui::Alignment::topLeading() });
}

} // namespace lumora
