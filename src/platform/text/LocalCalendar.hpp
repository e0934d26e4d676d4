#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "runtime/Clock.hpp"

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class TimeZone;
U_NAMESPACE_END

namespace lumora::text {

// The Gregorian calendar in one time zone, for day and week arithmetic on dates: midnights and weeks follow the
// zone's daylight-saving changes. A value; copies share the zone's rules, which are immutable. Any thread.
class LocalCalendar {
public:
    // An IANA name or "UTC". Throws TextError::unknownTimeZone.
    static LocalCalendar create(std::string_view timeZoneId);
    // The user's: the zone of currentTimeZoneId() (TZ, else the system's), UTC when it is unknown to ICU.
    static LocalCalendar current();

    // 1 is Sunday, 2 Monday … 7 Saturday, as the platform counts; out of range values are refused (ignored).
    int firstWeekday() const { return firstWeekday_; }
    void setFirstWeekday(int weekday);

    // Midnight of the day `date` falls on, in the zone; nothing when ICU cannot compute it.
    std::optional<Date> startOfDay(Date date) const;
    // Midnight starting the week that holds `date`, on the first weekday.
    std::optional<Date> startOfWeek(Date date) const;
    // The same wall-clock time `days` calendar days later (earlier when negative): one day is 23 or 25 hours across
    // a daylight-saving change.
    std::optional<Date> addingDays(Date date, int days) const;
    // The hour of the day (0 to 23) on the zone's wall clock; cheap enough for every entry of a long list.
    std::optional<int> hourOf(Date date) const;

private:
    explicit LocalCalendar(std::shared_ptr<icu::TimeZone const> zone);

    std::shared_ptr<icu::TimeZone const> zone_;
    int firstWeekday_ = 1;
};

} // namespace lumora::text
