/*
 * Turns the dictation history and the stored usage events into the figures of a statistics page,
 * then draws them. body() takes one reading of the clock, gets the figures through a memo that
 * recounts only entries that changed, summarises the usage events, and hands the results to the
 * view builders. The figures can also be worked out without a memo, by a second path built from
 * the same static helpers plus a few of its own. History order matters throughout: word counts run
 * parallel to it, and the first entry of an application counts as its newest.
 */
#include "ui/pages/activity/InsightsPage.hpp"

#include <algorithm>
#include <cstdio>
#include <set>
#include <utility>

#include "app/LumoraModel.hpp"
#include "app/Transcript.hpp"
#include "diagnostics/LocalUsageStore.hpp"
#include "diagnostics/LocalUsageSummary.hpp"
#include "insertion/TextInsertionResult.hpp"
#include "library/LibraryState.hpp"
#include "platform/defaults/UserDefaults.hpp"
#include "platform/text/GroupedNumber.hpp"
#include "platform/text/LocalizedDateFormatter.hpp"
#include "platform/text/RelativeDateText.hpp"
#include "platform/ui/Views.hpp"
#include "runtime/MainExecutor.hpp"
#include "ui/components/ComponentText.hpp"
#include "ui/components/InlineEmpty.hpp"
#include "ui/components/Metric.hpp"
#include "ui/components/Panel.hpp"
#include "ui/pages/OnboardingStep.hpp"
#include "ui/pages/activity/EngineMetricsCards.hpp"
#include "ui/pages/home/HomeInstrument.hpp"
#include "ui/shell/AdaptiveTileGrid.hpp"
#include "ui/shell/CardSurface.hpp"
#include "ui/shell/DesignColor.hpp"
#include "ui/shell/Section.hpp"

namespace lumora {

namespace {

// Divides the word total in timeSavedMinutes(), in whole minutes: 100 words give 2.
constexpr std::int64_t kWordsPerMinute = 45;
constexpr std::size_t kRecentRows = 7;
constexpr std::size_t kTopApplications = 5;
// Points. The chart row is 132 high, so the tallest bar leaves 40 for the count above it, the
// weekday below it and the two gaps of 6.
constexpr double kFullBar = 92;
// Points, the floor for a bar: a day without words still shows a stub.
constexpr double kEmptyBar = 4;

// A zone name the calendar refuses with an exception falls back to UTC, so the page still gets day
// bounds and hours. Both ways of computing the figures go through here and so fall back alike.
text::LocalCalendar calendarOf(ActivityCalendar const& calendar)
{
    try {
        return text::LocalCalendar::create(calendar.timeZoneId);
    } catch (std::exception const&) {
        return text::LocalCalendar::create("UTC");
    }
}

// The pattern asks for the narrow weekday, often a single letter, so two days of a week can share
// a label. Use the day's start, not this text, to tell days apart.
std::string narrowWeekday(Date day, ActivityCalendar const& calendar)
{
    return activityDateText(day, "EEEEE", calendar);
}

// A missing rate gives a dash and a rate of 0 gives "0 %": nothing to measure is kept apart from a
// measured zero.
std::string percentText(std::optional<std::int64_t> rate) { return rate ? std::to_string(*rate) + " %" : "—"; }

ui::Font insightsCaption() { return ui::Font::forStyle(ui::TextStyle::caption); }

ui::View insightsSecondary(std::string text, ui::Font font = insightsCaption())
{
    return ui::text(std::move(text)).font(font).foreground(DesignSystem::secondaryText.resolved());
}

ui::Frame insightsFullWidth(ui::Alignment alignment = ui::Alignment::leading())
{
    return ui::Frame { .maxWidth = ui::kInfinity, .alignment = alignment };
}

} // namespace

// Recounts only when the text differs from the kept one. The kept date and application are left
// alone, so a later facts() call for the same entry still sees them as out of date and works out
// the hour and places.
std::int64_t InsightsMemo::wordCount(Transcript const& entry)
{
    // An unknown id adds a blank record here. Its empty text and 0 words already agree with an
    // entry that has no text, so such an entry needs no count.
    auto& kept = counted_[entry.id];
    if (kept.text != entry.text) {
        kept.text = entry.text;
        kept.facts.words = HomeInstrument::wordCount(entry.text);
    }
    return kept.facts.words;
}

// Gives each distinct key a small dense number in order of first sight, so callers can use plain
// vectors in place of maps: "a", "b", "a" give 0, 1, 0.
std::uint32_t InsightsMemo::place(
    std::string const& key, std::unordered_map<std::string, std::uint32_t>& places, std::vector<std::string>* keys)
{
    // The size is read before the insertion, so the first key gets 0. An existing key keeps its
    // number, and the size passed in is then ignored.
    auto const [it, added] = places.try_emplace(key, static_cast<std::uint32_t>(places.size()));
    // The list grows only together with the map, which keeps keys[place] equal to the key that was
    // given that place.
    if (added && keys)
        keys->push_back(key);
    return it->second;
}

// Checks three sources one by one: the text for the words, the date for the hour, the application
// for the two places. A changed date therefore costs no new word count. The returned reference
// points into the map, whose elements stay put while others are added, and holds until forget()
// runs.
InsightsMemo::Facts const& InsightsMemo::facts(
    Transcript const& entry, text::LocalCalendar const& calendar, std::string_view timeZoneId)
{
    // Kept hours belong to one zone, so a new zone name drops them all. This also ends references
    // handed out earlier: a caller that collects several must ask with the same zone throughout.
    if (timeZoneId != timeZoneId_) {
        forget();
        timeZoneId_ = timeZoneId;
    }
    auto& kept = counted_[entry.id];
    if (kept.text != entry.text) {
        kept.text = entry.text;
        kept.facts.words = HomeInstrument::wordCount(entry.text);
    }
    // A new record has no date, which differs from any real one, so the hour is worked out at the
    // first call.
    if (kept.date != entry.date) {
        kept.date = entry.date;
        kept.facts.hour = calendar.hourOf(entry.date);
    }
    // Both places are assigned again together. An entry that lost its application gets neither,
    // which wipes the places of the earlier one.
    if (kept.application != entry.targetApplication) {
        kept.application = entry.targetApplication;
        auto const& application = entry.targetApplication;
        kept.facts.application = application
            ? std::optional(place(lumora::applicationKey(*application), applicationPlaces_, &applicationKeys_))
            : std::nullopt;
        // No key list is passed: for bundles only the number and the count of places are used,
        // never the identifier behind a place.
        kept.facts.bundle = application && application->bundleIdentifier
            ? std::optional(place(*application->bundleIdentifier, bundles_, nullptr))
            : std::nullopt;
    }
    return kept.facts;
}

// The entries and the place tables must go together, since kept facts hold indexes into those
// tables. The decoded usage events stay, because they depend on neither the entries nor the zone.
void InsightsMemo::forget()
{
    counted_.clear();
    applicationPlaces_.clear();
    applicationKeys_.clear();
    bundles_.clear();
}

// Clears everything at once and not just the stale ids, as no record says whether its entry still
// exists. With 10 live entries the limit is 84: the 85th kept record triggers the clearing. Call
// it before collecting references from facts(), since it can end them.
void InsightsMemo::forgetBeyond(std::size_t liveEntries)
{
    // Deleted entries pile up only this far; what is still shown is then counted again once.
    if (counted_.size() > 2 * liveEntries + 64)
        forget();
}

// Compares the raw stored bytes, so an unchanged log costs a read and a comparison but no
// decoding. The returned reference is to a member that a later call may refill.
std::vector<LocalUsageEvent> const& InsightsMemo::events(LocalUsageStore const& store)
{
    auto bytes = store.defaults().dataForKey(store.key());
    // With no bytes kept, as at the first call, the events are loaded whatever the store holds.
    if (!eventBytes_ || bytes != eventBytes_) {
        events_ = store.loadEvents();
        // The bytes are moved only after the comparison and the load, so if loading throws, the
        // old bytes remain and the next call tries again.
        eventBytes_ = std::move(bytes);
    }
    return events_;
}

// The result has one count per entry at the same index, which weekDays() and topApplications()
// rely on.
std::vector<std::int64_t> InsightsPage::wordCounts(std::vector<Transcript> const& history, InsightsMemo* memo)
{
    std::vector<std::int64_t> words;
    words.reserve(history.size());
    // Trimming comes before the loop, so that counts made in this pass are not thrown away by it.
    if (memo)
        memo->forgetBeyond(history.size());
    for (auto const& entry : history)
        words.push_back(memo ? memo->wordCount(entry) : HomeInstrument::wordCount(entry.text));
    return words;
}

// Sums the seconds first and rounds once, so short dictations do not each cost a full minute: 30 s
// and 40 s make 70 s, and (70 + 59) / 60 gives 2, not 1 + 1 for each alone. Entries without a
// duration add 0.
std::int64_t InsightsPage::dictatedMinutes(std::vector<Transcript> const& history)
{
    std::int64_t seconds = 0;
    for (auto const& entry : history)
        seconds += entry.duration.value_or(0);
    // Rounded up: a started minute counts.
    return seconds > 0 ? (seconds + 59) / 60 : -(-seconds / 60);
}

// The division drops a started minute while the dictated minutes were rounded up, so the result
// leans low: 450 words in 4 minutes give 10 - 4 = 6, and 100 words in 3 minutes give 2 - 3, held
// at 0.
std::int64_t InsightsPage::timeSavedMinutes(std::int64_t totalWords, std::int64_t dictatedMinutes)
{
    return std::max<std::int64_t>(totalWords / kWordsPerMinute - dictatedMinutes, 0);
}

std::int64_t InsightsPage::insertedTextCount(std::vector<Transcript> const& history)
{
    return std::count_if(history.begin(), history.end(), [](Transcript const& entry) {
        // An entry without a stored result is passed on as "none" and not as an empty name. The
        // view only borrows the entry's string, for the length of the call.
        auto const result = textInsertionResultFromCaseName(
            entry.insertionResult ? std::optional<std::string_view>(*entry.insertionResult) : std::nullopt);
        return result == TextInsertionResult::insertedViaAccessibility || result == TextInsertionResult::pasted;
    });
}

// Unrated entries count neither for nor against the rate. With no rated entry there is no rate,
// which also keeps the division below from dividing by 0.
std::optional<std::int64_t> InsightsPage::zeroEditRate(std::vector<Transcript> const& history)
{
    std::int64_t rated = 0;
    std::int64_t zeroEdit = 0;
    for (auto const& entry : history) {
        if (!entry.qualityRating)
            continue;
        ++rated;
        zeroEdit += *entry.qualityRating == QualityRating::zeroEdit ? 1 : 0;
    }
    if (rated == 0)
        return std::nullopt;
    // Doubling both sides allows rounding in integers: 1 of 8 is 12.5 %, computed as (200 + 8) /
    // 16 = 13, and 1 of 3 as (200 + 3) / 6 = 33.
    return (zeroEdit * 100 * 2 + rated) / (rated * 2); // halves away from zero on a non-negative share
}

std::int64_t InsightsPage::distinctApplicationCount(std::vector<Transcript> const& history)
{
    // Holds views into the history's strings, not copies. That works because the history outlives
    // the set.
    std::set<std::string_view> identifiers;
    for (auto const& entry : history) {
        if (entry.targetApplication && entry.targetApplication->bundleIdentifier)
            identifiers.insert(*entry.targetApplication->bundleIdentifier);
    }
    return static_cast<std::int64_t>(identifiers.size());
}

std::vector<EngineMetricsSummary::Entry> InsightsPage::engineEntries(std::vector<Transcript> const& history)
{
    std::vector<EngineMetricsSummary::Entry> entries;
    for (auto const& entry : history) {
        // The duration is in seconds and the record wants milliseconds: 12 becomes 12000.
        // figuresFromFacts() builds the same records under the same condition, so change both
        // together.
        if (entry.duration && entry.provider)
            entries.push_back({ *entry.provider, *entry.duration * 1000, std::nullopt, entry.date });
    }
    return entries;
}

// The words must come from the same history, one per entry in the same order: they are read by
// index without a check. Entries outside the seven days add to no day.
std::vector<InsightsPage::DayStat> InsightsPage::weekDays(std::vector<Transcript> const& history,
    std::vector<std::int64_t> const& words, Date now, ActivityCalendar const& calendar)
{
    auto const days = calendarOf(calendar);
    std::vector<DayStat> week;
    // Without a start for today there is nothing to count back from, and the week comes back
    // empty.
    auto const today = days.startOfDay(now);
    if (!today)
        return week;
    // Each day's start and the start of the next, at the same index as its DayStat in the week.
    std::vector<std::pair<Date, Date>> bounds;
    // Steps by calendar days, not by 24 hours, so a day of 23 or 25 hours around a clock change
    // keeps its true bounds. Counting down from 6 puts the oldest day first and today last.
    for (int back = 6; back >= 0; --back) {
        auto const start = days.addingDays(*today, -back);
        auto const end = start ? days.addingDays(*start, 1) : std::nullopt;
        // A day whose bounds cannot be found is left out of both lists, so the indexes still match
        // but the week can have fewer than seven days.
        if (!start || !end)
            continue;
        bounds.emplace_back(*start, *end);
        week.push_back({ *start, narrowWeekday(*start, calendar), 0 });
    }
    for (std::size_t i = 0; i < history.size(); ++i) {
        auto const date = history[i].date;
        for (std::size_t d = 0; d < bounds.size(); ++d) {
            // The end is excluded: a dictation at exactly midnight belongs to the day that starts
            // then, and to that one only. That is why the search can stop at the first hit.
            if (bounds[d].first <= date && date < bounds[d].second) {
                week[d].words += words[i];
                break;
            }
        }
    }
    return week;
}

// Entries without a target application are skipped, so the totals here can add up to less than the
// total words. As in weekDays(), the words are matched to the history by index.
std::vector<InsightsPage::AppStat> InsightsPage::topApplications(
    std::vector<Transcript> const& history, std::vector<std::int64_t> const& words)
{
    std::vector<ApplicationWordCount> counts;
    for (std::size_t i = 0; i < history.size(); ++i) {
        if (history[i].targetApplication)
            counts.push_back({ *history[i].targetApplication, words[i] });
    }
    std::vector<AppStat> stats;
    for (auto const& [key, group] : groupWordCountsByApplication(counts)) {
        std::int64_t total = 0;
        for (auto const& count : group)
            total += count.words;
        // Takes the name from the group's first entry, so an application whose name changed shows
        // one name for all its words.
        stats.push_back({ key, group.front().application.name, total });
    }
    // The stable sort leaves applications with equal totals in the order the grouping gave them,
    // so ties do not swap places between renders.
    std::stable_sort(stats.begin(), stats.end(), [](AppStat const& a, AppStat const& b) { return a.words > b.words; });
    if (stats.size() > kTopApplications)
        stats.resize(kTopApplications);
    return stats;
}

namespace {

// The figures from each entry's kept facts: the same answers as working every entry out afresh.
InsightsPage::Figures figuresFromFacts(
    std::vector<Transcript> const& history, Date now, ActivityCalendar const& calendar, InsightsMemo& memo)
{
    // Made once for the whole history and passed to each facts() call.
    auto const days = calendarOf(calendar);
    // Must run before the loop below, which keeps pointers into the memo: a clearing after that
    // would leave them dangling.
    memo.forgetBeyond(history.size());
    // Pointers stay valid as the memo grows, because adding to its map does not move the records.
    // The zone is the same for the whole loop, so only the first call can clear the memo, before
    // any pointer is taken.
    std::vector<InsightsMemo::Facts const*> facts;
    facts.reserve(history.size());
    std::vector<std::int64_t> words;
    words.reserve(history.size());
    for (auto const& entry : history) {
        facts.push_back(&memo.facts(entry, days, calendar.timeZoneId));
        words.push_back(facts.back()->words);
    }
    InsightsPage::Figures figures;
    for (auto const count : words)
        figures.totalWords += count;
    figures.dictatedMinutes = InsightsPage::dictatedMinutes(history);
    figures.timeSavedMinutes = InsightsPage::timeSavedMinutes(figures.totalWords, figures.dictatedMinutes);
    figures.insertedTextCount = InsightsPage::insertedTextCount(history);
    figures.zeroEditRate = InsightsPage::zeroEditRate(history);

    // One flag per place the memo knows. It is sized after the loop above, since facts() hands out
    // the places and a smaller vector would be indexed past its end.
    std::vector<bool> bundles(memo.bundleCount());
    std::vector<EngineMetricsSummary::Entry> engines;
    // The kept hour of each record in the engine list, at the same index. Both are filled under
    // one condition, so they stay the same length.
    std::vector<std::optional<int>> hours;
    struct Application {
        std::int64_t words = 0;
        std::optional<std::size_t> newest; // the first of its entries in the history
    };
    // Indexed by the memo's place. The memo can still know applications whose entries have left
    // the history; these keep no newest entry and are passed over when the list is built.
    std::vector<Application> applications(memo.applicationCount());
    for (std::size_t i = 0; i < history.size(); ++i) {
        auto const& entry = history[i];
        auto const& fact = *facts[i];
        if (fact.bundle && !bundles[*fact.bundle]) {
            bundles[*fact.bundle] = true;
            ++figures.distinctApplicationCount;
        }
        if (entry.duration && entry.provider) {
            engines.push_back({ *entry.provider, *entry.duration * 1000, std::nullopt, entry.date });
            hours.push_back(fact.hour);
        }
        if (fact.application) {
            auto& application = applications[*fact.application];
            application.words += fact.words;
            // Only the first entry met sets it, matching the group's first entry in
            // topApplications().
            if (!application.newest)
                application.newest = i;
        }
    }
    figures.engineMetrics = EngineMetricsSummary(engines, hours);
    figures.weekDays = InsightsPage::weekDays(history, words, now, calendar);

    // By key, then most words first: the order of grouping by key and sorting stably.
    std::vector<InsightsPage::AppStat> stats;
    for (std::uint32_t place = 0; place < applications.size(); ++place) {
        if (auto const newest = applications[place].newest)
            stats.push_back(
                { memo.applicationKey(place), history[*newest].targetApplication->name, applications[place].words });
    }
    // Places follow the order of first sight, which depends on what the memo met before. Sorting
    // by key first removes that influence, so equal totals come out the same with or without a
    // memo.
    std::sort(stats.begin(), stats.end(), [](auto const& a, auto const& b) { return a.id < b.id; });
    std::stable_sort(stats.begin(), stats.end(), [](auto const& a, auto const& b) { return a.words > b.words; });
    if (stats.size() > kTopApplications)
        stats.resize(kTopApplications);
    figures.topApplications = std::move(stats);
    return figures;
}

} // namespace

// The two paths must give equal results. Both share the helpers for minutes, insertions, ratings
// and the week, but the word total, distinct applications, engine records and top applications are
// worked out separately in figuresFromFacts(), so a change to one of those belongs in both.
InsightsPage::Figures InsightsPage::figures(
    std::vector<Transcript> const& history, Date now, ActivityCalendar const& calendar, InsightsMemo* memo)
{
    if (memo)
        return figuresFromFacts(history, now, calendar, *memo);
    auto const words = wordCounts(history);
    auto const days = calendarOf(calendar);
    Figures figures;
    for (auto const count : words)
        figures.totalWords += count;
    figures.dictatedMinutes = dictatedMinutes(history);
    figures.timeSavedMinutes = timeSavedMinutes(figures.totalWords, figures.dictatedMinutes);
    figures.insertedTextCount = insertedTextCount(history);
    figures.zeroEditRate = zeroEditRate(history);
    figures.distinctApplicationCount = distinctApplicationCount(history);
    figures.engineMetrics = EngineMetricsSummary(engineEntries(history), days);
    figures.weekDays = weekDays(history, words, now, calendar);
    figures.topApplications = topApplications(history, words);
    return figures;
}

// The busiest day sets the scale for the whole week. The floor of 1 keeps barHeight() from
// dividing by 0 when no day has words.
std::int64_t InsightsPage::barScale(std::vector<DayStat> const& days)
{
    std::int64_t largest = 0;
    for (auto const& day : days)
        largest = std::max(largest, day.words);
    return largest < 2 ? 1 : largest;
}

// With a scale of 200, 50 words give 23 points, while 5 words give 2.3 and are raised to 4. The
// scale must not be 0; barScale() returns at least 1.
double InsightsPage::barHeight(std::int64_t words, std::int64_t scale)
{
    return std::max(static_cast<double>(words) / static_cast<double>(scale) * kFullBar, kEmptyBar);
}

// 999 stays "999 ms", 1000 becomes "1,0 s" and 1340 becomes "1,3 s".
std::string InsightsPage::latencyText(std::optional<std::int64_t> milliseconds)
{
    if (!milliseconds)
        return "—";
    if (*milliseconds <= 999)
        return std::to_string(*milliseconds) + " ms";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f", static_cast<double>(*milliseconds) / 1000.0);
    std::string text = buffer;
    std::replace(text.begin(), text.end(), '.', ',');
    return text + " s";
}

std::string InsightsPage::yesNoText(std::optional<bool> value) { return !value ? "—" : *value ? "Oui" : "Non"; }

// Reads only the first of the sorted domains. A first count of 0 or less is treated like no errors
// at all.
std::string InsightsPage::topErrorText(std::map<std::string, std::int64_t> const& errorsByDomain)
{
    auto const sorted = sortedErrorDomains(errorsByDomain);
    if (sorted.empty() || sorted.front().second <= 0)
        return "—";
    return errorDomainTitle(sorted.front().first) + " (" + std::to_string(sorted.front().second) + ")";
}

// Completion is tested first, so a step abandoned earlier no longer shows once onboarding is done.
// A stored step that matches no known one is shown as it was stored, not hidden.
std::string InsightsPage::onboardingStatusText(LocalUsageSummary const& summary)
{
    if (summary.onboardingCompleted)
        return componentText("insights.activation.onboardingDone");
    if (!summary.onboardingAbandonedStep)
        return "—";
    if (auto const step = onboardingStepFromRaw(*summary.onboardingAbandonedStep))
        return title(*step);
    return *summary.onboardingAbandonedStep;
}

std::vector<InsightsPage::ExplainedStat> InsightsPage::explainedStats(
    Figures const& figures, LocalUsageSummary const& summary, std::string_view localeId)
{
    auto const grouped = [&](std::int64_t value) { return text::groupedInteger(value, localeId); };
    auto const activation
        = [](bool done) { return componentText(done ? "insights.activation.granted" : "insights.activation.missing"); };
    struct Row {
        char const* title;
        char const* detail;
        std::string value;
    };
    // The order here is the order on screen, and explainedGroup() numbers its row ids by it. The
    // values are final text already, while titles and details are catalog keys looked up in the
    // loop below.
    Row const rows[] {
        { "insights.detail.dictatedMinutes.title", "insights.detail.dictatedMinutes.detail",
            grouped(figures.dictatedMinutes) },
        { "insights.detail.apps.title", "insights.detail.apps.detail", grouped(figures.distinctApplicationCount) },
        { "insights.detail.firstPreview.title", "insights.detail.firstPreview.detail",
            latencyText(summary.firstResultP50) },
        { "insights.detail.finalText.title", "insights.detail.finalText.detail", latencyText(summary.finalResultP95) },
        { "insights.detail.failedInsertions.title", "insights.detail.failedInsertions.detail",
            grouped(summary.failedInsertions) },
        { "insights.detail.activeDays.title", "insights.detail.activeDays.detail", grouped(summary.activeDays) },
        { "insights.detail.permissions.title", "insights.detail.permissions.detail",
            activation(summary.permissionsActivated) },
        { "insights.detail.firstInsertion.title", "insights.detail.firstInsertion.detail",
            activation(summary.firstInsertionCompleted) },
        { "insights.detail.zeroEdit30s.title", "insights.detail.zeroEdit30s.detail",
            percentText(summary.zeroEditWithin30SecondsRate) },
        { "insights.detail.retainedDay7.title", "insights.detail.retainedDay7.detail",
            yesNoText(summary.retainedDay7) },
        { "insights.detail.retainedDay30.title", "insights.detail.retainedDay30.detail",
            yesNoText(summary.retainedDay30) },
        { "insights.detail.timeToFirstInsertion.title", "insights.detail.timeToFirstInsertion.detail",
            insightsDurationText(summary.timeToFirstInsertionSeconds) },
        { "insights.detail.errors.title", "insights.detail.errors.detail", grouped(summary.errorCount) },
        { "insights.detail.topError.title", "insights.detail.topError.detail", topErrorText(summary.errorsByDomain) },
        { "insights.detail.onboarding.title", "insights.detail.onboarding.detail", onboardingStatusText(summary) },
    };
    std::vector<ExplainedStat> stats;
    for (auto const& row : rows)
        stats.push_back({ componentText(row.title), componentText(row.detail), row.value });
    return stats;
}

// --- The view ----------------------------------------------------------------------------------------

namespace {

// The zero-edit tile shows a dash until an entry is rated, whereas the other three always show a
// number.
ui::View metricTiles(InsightsPage::Figures const& figures, std::string const& localeId)
{
    // Plain digits: a key missing from the catalog shows itself.
    auto const timeSaved
        = componentText("insights.duration.minutes", { { "count", std::to_string(figures.timeSavedMinutes) } });
    std::vector<ui::View> tiles {
        Metric { text::groupedInteger(figures.totalWords, localeId), componentText("insights.stat.words"),
            "text.word.spacing" },
        Metric { timeSaved, componentText("insights.metric.timeSaved"), "clock.badge.checkmark" },
        Metric { text::groupedInteger(figures.insertedTextCount, localeId),
            componentText("insights.metric.insertedTexts"), "arrow.down.doc" },
        Metric { percentText(figures.zeroEditRate), componentText("insights.metric.zeroEdit"), "checkmark.seal" },
    };
    return ui::View(AdaptiveTileGrid { AdaptiveTileGrid::Density::metric, 14, ui::HAlign::center, std::move(tiles) })
        .id("insights-tiles");
}

// One recent dictation, kept whole while what it shows stays the same (a new dictation leaves the others as they were).
struct InsightsRecentRow {
    std::string text;
    // The finished wording and not the date, so two rows are equal as long as they would read the
    // same, and a row changes when time alone moves its wording on.
    std::string when;
    std::int64_t words = 0;
    bool inserted = false;

    ui::View body() const
    {
        auto icon = inserted ? ui::symbol("checkmark.circle.fill").foreground(DesignSystem::accent.resolved())
                             : ui::symbol("doc.text").foreground(DesignSystem::secondaryText.resolved());
        return ui::row(
            { std::move(icon),
                ui::column({ ui::text(text).lineLimit(1).truncation(ui::Truncation::tail), insightsSecondary(when) },
                    ui::HAlign::leading, 3),
                ui::spacer(),
                insightsSecondary(componentText("insights.words.count", { { "count", std::to_string(words) } })) },
            ui::VAlign::center, 12)
            .padding({ 7, 0, 7, 0 })
            .accessibilityGrouping(ui::Accessibility::Grouping::combine);
    }
    // Compares the fields only, so anything body() shows that varies per entry has to be a field;
    // otherwise a row could count as unchanged while its content differs.
    friend bool operator==(InsightsRecentRow const&, InsightsRecentRow const&) = default;
};

// Applies the same test as insertedTextCount(), so the rows with a check mark agree with the tile
// of inserted texts.
InsightsRecentRow recentRow(Transcript const& entry, std::int64_t words, Date now, std::string const& localeId)
{
    auto const result = textInsertionResultFromCaseName(
        entry.insertionResult ? std::optional<std::string_view>(*entry.insertionResult) : std::nullopt);
    bool const inserted
        = result == TextInsertionResult::insertedViaAccessibility || result == TextInsertionResult::pasted;
    return { entry.text, text::relativeDateText(entry.date, now, localeId), words, inserted };
}

ui::View weekChart(std::vector<InsightsPage::DayStat> const& days, std::string const& localeId)
{
    // One scale for the seven columns, so that their heights can be compared.
    auto const scale = InsightsPage::barScale(days);
    std::vector<ui::View> columns;
    for (auto const& day : days) {
        // A day without words gets a faint bar, which sets its 4-point stub apart from a day with
        // few words, whose bar may be just as low.
        auto const fill
            = day.words > 0 ? DesignSystem::accent.resolved() : DesignSystem::primary.resolved().opacity(0.08);
        auto const column = ui::column(
            { insightsSecondary(text::groupedInteger(day.words, localeId), ui::Font::forStyle(ui::TextStyle::caption2)),
                ui::shape(ui::Shape::rounded(4), ui::Paint(fill))
                    .frame(
                        ui::Frame { .height = InsightsPage::barHeight(day.words, scale), .maxWidth = ui::kInfinity }),
                ui::text(day.label).font(insightsCaption().weighted(ui::FontWeight::medium)) },
            ui::HAlign::center, 6)
                                .frame(insightsFullWidth(ui::Alignment::bottom()))
                                .accessibilityGrouping(ui::Accessibility::Grouping::combine)
                                .accessibilityLabel(componentText("insights.week.dayWordsAria",
                                    { { "day", day.label }, { "count", std::to_string(day.words) } }));
        // The id comes from the day's start because narrow weekday labels can repeat within a
        // week.
        columns.push_back(ui::View(column).id("day-" + std::to_string(day.id.time_since_epoch().count())));
    }
    return ui::row(std::move(columns), ui::VAlign::bottom, 12)
        .frame(ui::Frame { .height = 132, .maxWidth = ui::kInfinity });
}

ui::View applicationRows(std::vector<InsightsPage::AppStat> const& apps, std::string const& localeId)
{
    // Also reached with a filled history, when none of its entries has a target application.
    if (apps.empty()) {
        return InlineEmpty { "macwindow", componentText("insights.apps.emptyTitle"),
            componentText("insights.apps.emptyDetail"), std::nullopt, nullptr };
    }
    std::vector<ui::View> rows;
    // The rank shown starts at 1, but the row's id is the application's key, so a row keeps its
    // identity when its rank changes.
    for (std::size_t i = 0; i < apps.size(); ++i) {
        auto const& app = apps[i];
        rows.push_back(ui::row(
            { insightsSecondary(std::to_string(i + 1), ui::Font::forStyle(ui::TextStyle::body).withMonospacedDigits())
                    .frame(ui::Frame { .width = 24 }),
                ui::text(app.name), ui::spacer(),
                insightsSecondary(componentText(
                    "insights.words.count", { { "count", text::groupedInteger(app.words, localeId) } })) },
            ui::VAlign::center, 8)
                           .padding({ 4, 0, 4, 0 })
                           .accessibilityGrouping(ui::Accessibility::Grouping::combine)
                           .id("app-" + app.id));
    }
    return ui::column(std::move(rows), ui::HAlign::leading, 0);
}

ui::View explainedRow(InsightsPage::ExplainedStat const& stat)
{
    return ui::row(
        { ui::column({ ui::text(stat.title)
                             .font(ui::Font::forStyle(ui::TextStyle::subheadline).weighted(ui::FontWeight::semibold)),
                         insightsSecondary(stat.detail).lineLimit(std::nullopt) },
              ui::HAlign::leading, 3),
            ui::spacer(12),
            ui::text(stat.value)
                .font(ui::Font::forStyle(ui::TextStyle::title3)
                          .weighted(ui::FontWeight::semibold)
                          .withMonospacedDigits()) },
        ui::VAlign::top, 16)
        .accessibilityGrouping(ui::Accessibility::Grouping::combine);
}

// The caller passes the statistics whether the group is open or not; the rows are built only when
// it is open.
ui::View explainedGroup(ui::State<bool> const& open, std::vector<InsightsPage::ExplainedStat> const& stats)
{
    bool const shown = *open;
    // The handler runs after this function has returned, so it holds its own copy of the state
    // handle and not a reference. It flips the value found at the press, not the one read for this
    // drawing.
    auto const header = ui::button(
        ui::row(
            { ui::column(
                  { ui::text(componentText("insights.detail.title")).font(ui::Font::forStyle(ui::TextStyle::headline)),
                      insightsSecondary(componentText("insights.detail.subtitle")) },
                  ui::HAlign::leading, 3),
                ui::spacer(), ui::symbol(shown ? "chevron.down" : "chevron.right") },
            ui::VAlign::center, 8)
            .frame(insightsFullWidth()),
        [open] { open.set(!*open); })
                            .buttonStyle(ui::ButtonStyle::plain)
                            .accessibilityValue(
                                componentText(shown ? "insights.detail.open" : "insights.detail.closed"))
                            .id("insights-details-toggle");
    std::vector<ui::View> parts { header };
    if (shown) {
        std::vector<ui::View> rows;
        for (std::size_t i = 0; i < stats.size(); ++i)
            rows.push_back(ui::View(explainedRow(stats[i])).id("explained-" + std::to_string(i)));
        parts.push_back(
            ui::column(std::move(rows), ui::HAlign::leading, 14).padding({ 14, 0, 0, 0 }).id("insights-details"));
    }
    return workspaceCard(ui::column(std::move(parts), ui::HAlign::leading, 0).frame(insightsFullWidth()), false);
}

} // namespace

ui::View InsightsPage::body() const
{
    auto const model = ui::environmentObject<LumoraModel>();
    auto const& history = *model->library().history;
    auto const privacy = insightsSecondary(componentText("insights.privacy.localOnly"));
    // Returns before the memo or the usage events are touched, so an empty history costs no
    // counting and no read of the log.
    if (history.empty()) {
        auto const empty = InlineEmpty { "chart.bar.xaxis", componentText("insights.empty.title"),
            componentText("insights.empty.detail"), componentText("insights.empty.action"),
            [model] { model->selectSection(Section::home); } };
        return ui::column({ privacy, ui::View(empty).id("insights-empty") }, ui::HAlign::leading, 20)
            .frame(ui::Frame { .maxWidth = ui::kInfinity, .alignment = ui::Alignment::topLeading() });
    }
    // The first star reads the state, the second follows the shared pointer. The memo is changed
    // in place and not through the state's set(), and it lasts across renders because the state
    // holds it.
    auto& memo = **memo_;
    // One instant for the week, the usage summary and the relative dates, so they agree on which
    // day is today even when a render falls around midnight.
    auto const now = model->mainExecutor().clock().now();
    // Comes before the recent rows, whose wordCount() calls then find each count already kept.
    auto const figures = InsightsPage::figures(history, now, calendar, &memo);
    // The usage events are read and summarised once per render.
    auto const summary = LocalUsageSummary::summarize(memo.events(model->usageStore), now, calendar.timeZoneId);
    // The first entries of the history, at most seven. Ids come from the entry and not its
    // position, so a new dictation at the top does not give the others a new identity.
    std::vector<ui::View> recent;
    for (std::size_t i = 0; i < std::min(history.size(), kRecentRows); ++i)
        recent.push_back(ui::View(recentRow(history[i], memo.wordCount(history[i]), now, calendar.localeId))
                             .id("recent-" + history[i].id.uuidString()));

    std::vector<ui::View> parts {
        privacy,
        ui::View(
            EngineMetricsCards { figures.engineMetrics.engines, figures.engineMetrics.peakHours(), calendar.localeId })
            .id("insights-engines"),
        metricTiles(figures, calendar.localeId),
        insightsSecondary(componentText("insights.metric.timeSavedHint")),
        ui::View(Panel { componentText("insights.recent.title"), componentText("insights.recent.subtitle"),
                     ui::emptyView(), ui::column(std::move(recent), ui::HAlign::leading, 0) })
            .id("insights-recent"),
        ui::View(Panel { componentText("insights.week.rhythmTitle"), componentText("insights.week.rhythmSubtitle"),
                     ui::emptyView(), weekChart(figures.weekDays, calendar.localeId) })
            .id("insights-week"),
        ui::View(Panel { componentText("insights.apps.topTitle"), componentText("insights.apps.topSubtitle"),
                     ui::emptyView(), applicationRows(figures.topApplications, calendar.localeId) })
            .id("insights-apps"),
        ui::View(explainedGroup(detailsOpen, explainedStats(figures, summary, calendar.localeId)))
            .id("insights-explained"),
    };
    return ui::column(std::move(parts), ui::HAlign::leading, 20)
        .frame(ui::Frame { .maxWidth = ui::kInfinity, .alignment = ui::Alignment::topLeading() });
}

} // namespace lumora
