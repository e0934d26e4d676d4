/*
 * Prepares activity data for display: dates, durations, error titles, and grouped or sorted lists.
 * Transcripts go through groupTranscriptsByDay and then sortedDayGroups, which puts both days and
 * entries newest first. Day grouping and date formatting each fall back to UTC for an unusable
 * time zone, so headings and times still agree. The only state kept between calls is a small
 * per-thread store of date formatters.
 */
#include "ui/pages/activity/ActivityFormatting.hpp"

#include <algorithm>
#include <vector>

#include "app/Transcript.hpp"
#include "platform/text/Locale.hpp"
#include "platform/text/LocalizedDateFormatter.hpp"
#include "platform/text/TextFolding.hpp"
#include "ui/components/ComponentText.hpp"

namespace lumora {

namespace {

constexpr std::int64_t kMinute = 60;
constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kDay = 86400;

// A formatter for a skeleton; a zone ICU does not know falls back to UTC rather than losing the text.
text::LocalizedDateFormatter formatterFor(std::string_view skeleton, ActivityCalendar const& calendar)
{
    try {
        return text::LocalizedDateFormatter::createFromSkeleton(calendar.localeId, skeleton, calendar.timeZoneId);
    } catch (std::exception const&) {
        // The second attempt is not guarded: if the locale or skeleton is the cause, the exception
        // reaches the caller.
        return text::LocalizedDateFormatter::createFromSkeleton(calendar.localeId, skeleton, "UTC");
    }
}

// Making an ICU formatter costs far more than formatting with one, and every history row formats its time: the
// few formatters in use are kept, one set per thread as a formatter is not shared between threads.
std::string formattedWithSkeleton(Date date, std::string_view skeleton, ActivityCalendar const& calendar)
{
    struct Kept {
        std::string skeleton, localeId, timeZoneId;
        text::LocalizedDateFormatter formatter;
    };
    // Enough for a few skeletons in one locale and zone. When full, the entry added first is
    // dropped, even if it was used a moment ago.
    constexpr std::size_t kKept = 8;
    thread_local std::vector<Kept> kept;
    auto found = std::find_if(kept.begin(), kept.end(), [&](Kept const& k) {
        return k.skeleton == skeleton && k.localeId == calendar.localeId && k.timeZoneId == calendar.timeZoneId;
    });
    if (found == kept.end()) {
        if (kept.size() == kKept)
            kept.erase(kept.begin());
        // Stored under the zone that was asked for, even when the formatter fell back to UTC, so a
        // bad zone is not tried again on each call.
        kept.push_back(
            { std::string(skeleton), calendar.localeId, calendar.timeZoneId, formatterFor(skeleton, calendar) });
        // Erasing and adding both invalidate the iterator, so it is set anew.
        found = kept.end() - 1;
    }
    return found->formatter.format(date);
}

} // namespace

ActivityCalendar ActivityCalendar::system()
{
    // Dates follow the time locale, which LC_TIME names where messages would take LC_MESSAGES.
    auto const environment = text::processEnvironment();
    // Only the name LC_MESSAGES is swapped; other variables the lookup asks for are read under
    // their own names.
    auto const tag = text::currentLocaleTag(
        [&](std::string_view name) { return environment(name == "LC_MESSAGES" ? std::string_view("LC_TIME") : name); });
    return { tag.value_or("en-US"), text::currentTimeZoneId() };
}

std::string insightsDurationText(std::optional<std::int64_t> seconds)
{
    // A missing or negative duration shows a dash instead of a count.
    if (!seconds || *seconds < 0)
        return "—";
    auto const s = *seconds;
    // Picks the largest unit that fits and drops the remainder: 59 stays in seconds, 3599 gives 59
    // minutes, and 90000 gives 1 day.
    auto const [key, count] = s < kMinute ? std::pair { "insights.duration.seconds", s }
        : s < kHour                       ? std::pair { "insights.duration.minutes", s / kMinute }
        : s < kDay                        ? std::pair { "insights.duration.hours", s / kHour }
                                          : std::pair { "insights.duration.days", s / kDay };
    return componentText(key, { { "count", std::to_string(count) } });
}

std::string errorDomainTitle(std::string_view rawCategory)
{
    static constexpr std::pair<std::string_view, char const*> kTitles[] {
        { "permission_microphone", "insights.errorDomain.microphone" },
        { "permission_speech", "insights.errorDomain.speech" },
        { "permission_accessibility", "insights.errorDomain.accessibility" },
        { "engine_install", "insights.errorDomain.engineInstall" },
        { "dictation_start", "insights.errorDomain.dictationStart" },
        { "insertion", "insights.errorDomain.insertion" },
        { "network", "insights.errorDomain.network" },
    };
    for (auto const& [raw, key] : kTitles) {
        if (raw == rawCategory)
            return componentText(key);
    }
    // Categories absent from the table share one general title, so a new category needs an entry
    // to get its own.
    return componentText("insights.errorDomain.other");
}

text::LocalCalendarDays activityCalendarDays(std::string_view timeZoneId)
{
    try {
        return text::LocalCalendarDays::create(timeZoneId);
    } catch (std::exception const&) {
        return text::LocalCalendarDays::create("UTC");
    }
}

std::string historyDayTitle(Date date, Date now, ActivityCalendar const& calendar)
{
    // Compares calendar days in the given zone, not elapsed hours: an entry from 23:50 is already
    // "yesterday" at 00:10. A date after today gets the full date like an older one.
    auto const days = activityCalendarDays(calendar.timeZoneId);
    auto const day = days.dayOf(date);
    auto const today = days.dayOf(now);
    if (day == today)
        return componentText("history.day.today");
    if (day == today - std::chrono::days(1))
        return componentText("history.day.yesterday");
    return formattedWithSkeleton(date, "EEEEdMMMMy", calendar);
}

std::string historyTimeText(Date date, ActivityCalendar const& calendar)
{
    // In an ICU skeleton "j" stands for the hour in the locale's preferred cycle, so the locale
    // decides between 12 and 24 hours.
    return formattedWithSkeleton(date, "jmm", calendar);
}

std::string activityDateText(Date date, std::string_view skeleton, ActivityCalendar const& calendar)
{
    return formattedWithSkeleton(date, skeleton, calendar);
}

std::string applicationKey(FocusedApplication const& application)
{
    // The bundle identifier comes first, so two applications that share a name stay apart when
    // their identifiers differ.
    return application.bundleIdentifier.value_or(application.name);
}

std::map<std::string, std::vector<ApplicationWordCount>> groupWordCountsByApplication(
    std::vector<ApplicationWordCount> const& counts)
{
    std::map<std::string, std::vector<ApplicationWordCount>> groups;
    // Keys come out in map order, while the counts under each key keep their input order.
    for (auto const& count : counts)
        groups[applicationKey(count.application)].push_back(count);
    return groups;
}

std::map<std::chrono::sys_days, std::vector<Transcript const*>> groupTranscriptsByDay(
    std::vector<Transcript const*> const& entries, std::string_view timeZoneId)
{
    // Created once for the whole list. The groups hold plain pointers, so the transcripts must
    // outlive them, and no entry may be null.
    auto const days = activityCalendarDays(timeZoneId);
    std::map<std::chrono::sys_days, std::vector<Transcript const*>> groups;
    for (auto const* entry : entries)
        groups[days.dayOf(entry->date)].push_back(entry);
    return groups;
}

std::vector<HistoryDayGroup> sortedDayGroups(std::map<std::chrono::sys_days, std::vector<Transcript const*>> groups)
{
    std::vector<HistoryDayGroup> sorted;
    sorted.reserve(groups.size());
    // The map is ordered by day ascending, so walking it backwards gives the latest day first. It
    // was received by value, which is why its lists can be moved out.
    for (auto it = groups.rbegin(); it != groups.rend(); ++it) {
        auto items = std::move(it->second);
        // Newest first within the day; entries with the same date keep their input order.
        std::stable_sort(items.begin(), items.end(), [](auto const* a, auto const* b) { return a->date > b->date; });
        sorted.push_back({ it->first, std::move(items) });
    }
    return sorted;
}

std::vector<std::pair<std::string, std::int64_t>> sortedErrorDomains(std::map<std::string, std::int64_t> const& counts)
{
    std::vector<std::pair<std::string, std::int64_t>> sorted(counts.begin(), counts.end());
    // Highest count first, ties by name: network 5, insertion 2 and dictation_start 2 come out as
    // network, dictation_start, insertion.
    std::stable_sort(sorted.begin(), sorted.end(),
        [](auto const& a, auto const& b) { return a.second != b.second ? a.second > b.second : a.first < b.first; });
    return sorted;
}

void sortApplicationChoices(std::vector<ApplicationChoice>& choices, std::string_view localeId)
{
    // Being stable, the sort leaves names that compare equal, such as those differing only in
    // case, in the order they came.
    std::stable_sort(choices.begin(), choices.end(), [&](auto const& a, auto const& b) {
        return text::localizedCaseInsensitiveCompare(a.name, b.name, localeId) < 0;
    });
}

} // namespace lumora
