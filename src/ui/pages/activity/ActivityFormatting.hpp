#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/text/DateFormats.hpp"
#include "platform/text/LocalCalendarDays.hpp"
#include "system/FocusedApplication.hpp"

namespace lumora {

struct Transcript;

// Where the activity pages write dates and times: a locale and a time zone, the system's or pinned ones. Catalog
// words ("today") follow the interface language instead.
struct ActivityCalendar {
    std::string localeId;
    std::string timeZoneId;
    // The locale of the environment (LC_ALL, LC_TIME, LANG) and the host's time zone.
    static ActivityCalendar system();
};

// The calendar days of a zone; one ICU does not know counts as UTC rather than losing the list.
text::LocalCalendarDays activityCalendarDays(std::string_view timeZoneId);

// "—" for no value or a negative one; else the seconds, minutes, hours or days text, the count rounded down.
std::string insightsDurationText(std::optional<std::int64_t> seconds);

// The title of an error category's raw value, compared exactly; any unknown value is "other".
std::string errorDomainTitle(std::string_view rawCategory);

// "Today", "yesterday" (catalog words), else the weekday, day, month and year written out in the calendar's locale.
std::string historyDayTitle(Date date, Date now, ActivityCalendar const& calendar);

// Hour and minute in the calendar's locale, with its day-period marker where it uses one.
std::string historyTimeText(Date date, ActivityCalendar const& calendar);

// The fields an ICU skeleton names, in the calendar's locale and zone (UTC for a zone ICU does not know).
std::string activityDateText(Date date, std::string_view skeleton, ActivityCalendar const& calendar);

// The key an application is grouped and filtered by: its bundle identifier when present (even empty), else its name.
std::string applicationKey(FocusedApplication const& application);

struct ApplicationWordCount {
    FocusedApplication application;
    std::int64_t words = 0;
};

std::map<std::string, std::vector<ApplicationWordCount>> groupWordCountsByApplication(
    std::vector<ApplicationWordCount> const& counts);

// Entries by their local calendar day, each day's list in input order.
std::map<std::chrono::sys_days, std::vector<Transcript const*>> groupTranscriptsByDay(
    std::vector<Transcript const*> const& entries, std::string_view timeZoneId);

// One day of the history list: its entries newest first.
struct HistoryDayGroup {
    std::chrono::sys_days day;
    std::vector<Transcript const*> items;
};

// The day groups newest first, each one's entries newest first (stable for equal dates).
std::vector<HistoryDayGroup> sortedDayGroups(std::map<std::chrono::sys_days, std::vector<Transcript const*>> groups);

// Error categories by count descending, equal counts by raw value in plain string order.
std::vector<std::pair<std::string, std::int64_t>> sortedErrorDomains(std::map<std::string, std::int64_t> const& counts);

// An entry of the application filter: the key it filters by and the name it shows.
struct ApplicationChoice {
    std::string key;
    std::string name;
    friend bool operator==(ApplicationChoice const&, ApplicationChoice const&) = default;
};

// By display name, the locale's case-insensitive collation; equal names keep their order.
void sortApplicationChoices(std::vector<ApplicationChoice>& choices, std::string_view localeId);

} // namespace lumora
