#pragma once

#include <chrono>
#include <memory>
#include <string_view>

#include "runtime/Clock.hpp"

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class TimeZone;
U_NAMESPACE_END

namespace lumora::text {

// The Gregorian calendar day of dates in one time zone, its rules looked up once. Immutable; any thread.
class LocalCalendarDays {
public:
    // An IANA name or "UTC". Throws TextError::unknownTimeZone.
    static LocalCalendarDays create(std::string_view timeZoneId);

    // The day on which `date` falls in the zone, as a day count (midnight of that day in UTC).
    std::chrono::sys_days dayOf(Date date) const;

private:
    explicit LocalCalendarDays(std::shared_ptr<icu::TimeZone const> zone);

    std::shared_ptr<icu::TimeZone const> zone_;
};

} // namespace lumora::text
