/*
 * Finds the calendar day of an instant by adding the zone's offset at that instant and rounding
 * down to whole days, without building an ICU calendar.
 */
#include "platform/text/LocalCalendarDays.hpp"

#include <unicode/timezone.h>

#include "platform/text/detail/TimeZones.hpp"

namespace lumora::text {

LocalCalendarDays::LocalCalendarDays(std::shared_ptr<icu::TimeZone const> zone)
    : zone_(std::move(zone))
{
}

LocalCalendarDays LocalCalendarDays::create(std::string_view timeZoneId)
{
    return LocalCalendarDays(std::shared_ptr<icu::TimeZone const>(detail::makeTimeZone(timeZoneId)));
}

std::chrono::sys_days LocalCalendarDays::dayOf(Date date) const
{
    auto const utc = std::chrono::floor<std::chrono::milliseconds>(date);
    std::int32_t rawOffset = 0;
    std::int32_t dstOffset = 0;
    UErrorCode status = U_ZERO_ERROR;
    zone_->getOffset(detail::toUDate(date), false, rawOffset, dstOffset, status);
    if (U_FAILURE(status)) {
        // Without offsets from ICU the day is counted in UTC.
        rawOffset = 0;
        dstOffset = 0;
    }
    auto const local = utc + std::chrono::milliseconds(rawOffset + dstOffset);
    // Floor, not truncation: one hour before the epoch in local time belongs to day -1, not day 0.
    return std::chrono::floor<std::chrono::days>(local);
}

} // namespace lumora::text
