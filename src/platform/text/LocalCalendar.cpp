/*
 * Computes midnights, week starts, day shifts and wall-clock hours for instants in one time zone.
 * The day and week queries each build their own ICU calendar from the shared zone, move its fields
 * and read an instant back, while the hour is worked out from the zone's offsets alone. The first
 * weekday is the only setting that changes after construction. When ICU fails inside a query, the
 * caller gets an empty optional instead of an exception.
 */
#include "platform/text/LocalCalendar.hpp"

#include <chrono>
#include <cmath>

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include "platform/text/DateFormats.hpp"
#include "platform/text/TextError.hpp"
#include "platform/text/detail/TimeZones.hpp"

namespace lumora::text {
namespace {

// ICU calendars are mutable, so each query works on one of its own and the const methods leave the
// shared zone untouched. Null means that ICU refused the zone or the time.
std::unique_ptr<icu::GregorianCalendar> calendarAt(icu::TimeZone const& zone, int firstWeekday, Date date)
{
    UErrorCode status = U_ZERO_ERROR;
    auto calendar = std::make_unique<icu::GregorianCalendar>(zone, status);
    if (U_FAILURE(status))
        return nullptr;
    calendar->setFirstDayOfWeek(static_cast<UCalendarDaysOfWeek>(firstWeekday));
    calendar->setTime(detail::toUDate(date), status);
    if (U_FAILURE(status))
        return nullptr;
    return calendar;
}

// ICU works the instant out here from the fields that set or add changed. NaN and infinity are
// turned away first, because converting them to an integer is undefined.
std::optional<Date> timeOf(icu::Calendar const& calendar)
{
    UErrorCode status = U_ZERO_ERROR;
    UDate const millis = calendar.getTime(status);
    if (U_FAILURE(status) || !std::isfinite(millis))
        return std::nullopt;
    return Date {} + std::chrono::milliseconds(static_cast<std::int64_t>(millis));
}

// Midnight of the calendar's day; a zone whose day starts after midnight (a change at 00:00) starts at its
// first existing instant, which ICU picks when the wall time is skipped.
void toMidnight(icu::Calendar& calendar)
{
    // HOUR_OF_DAY counts 0 to 23; plain HOUR is the half-day hour and would leave an afternoon at
    // noon.
    calendar.set(UCAL_HOUR_OF_DAY, 0);
    calendar.set(UCAL_MINUTE, 0);
    calendar.set(UCAL_SECOND, 0);
    calendar.set(UCAL_MILLISECOND, 0);
}

} // namespace

LocalCalendar::LocalCalendar(std::shared_ptr<icu::TimeZone const> zone)
    : zone_(std::move(zone))
{
}

LocalCalendar LocalCalendar::create(std::string_view timeZoneId)
{
    return LocalCalendar(std::shared_ptr<icu::TimeZone const>(detail::makeTimeZone(timeZoneId)));
}

LocalCalendar LocalCalendar::current()
{
    // Both the lookup of the zone's name and its creation are covered; "UTC" goes through create
    // as well, so it gets the same kind of zone object.
    try {
        return create(currentTimeZoneId());
    } catch (TextError const&) {
        return create("UTC");
    }
}

void LocalCalendar::setFirstWeekday(int weekday)
{
    // Keeping the value within 1 to 7 keeps the difference in startOfWeek between -6 and 6, which
    // its modulo relies on.
    if (weekday >= 1 && weekday <= 7)
        firstWeekday_ = weekday;
}

std::optional<Date> LocalCalendar::startOfDay(Date date) const
{
    auto calendar = calendarAt(*zone_, firstWeekday_, date);
    if (!calendar)
        return std::nullopt;
    toMidnight(*calendar);
    return timeOf(*calendar);
}

std::optional<Date> LocalCalendar::startOfWeek(Date date) const
{
    auto calendar = calendarAt(*zone_, firstWeekday_, date);
    if (!calendar)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    int const weekday = calendar->get(UCAL_DAY_OF_WEEK, status);
    if (U_FAILURE(status))
        return std::nullopt;
    // Days since the week began. With Monday first (2), a Sunday (1) gives (1 - 2 + 7) % 7 = 6 and
    // a Wednesday (4) gives 2. The added 7 is needed because % keeps the sign of a negative
    // operand.
    int const back = (weekday - firstWeekday_ + 7) % 7;
    calendar->add(UCAL_DATE, -back, status);
    if (U_FAILURE(status))
        return std::nullopt;
    // Set after the step back, so that midnight is resolved with the offset of the week's first
    // day, which can differ from that of `date`.
    toMidnight(*calendar);
    return timeOf(*calendar);
}

std::optional<Date> LocalCalendar::addingDays(Date date, int days) const
{
    auto calendar = calendarAt(*zone_, firstWeekday_, date);
    if (!calendar)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    calendar->add(UCAL_DATE, days, status);
    if (U_FAILURE(status))
        return std::nullopt;
    return timeOf(*calendar);
}

std::optional<int> LocalCalendar::hourOf(Date date) const
{
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t rawOffset = 0;
    std::int32_t dstOffset = 0;
    auto const millis = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    // The false says that the time given is UTC, not wall time, so the offsets are unambiguous
    // even in an hour that occurs twice.
    zone_->getOffset(static_cast<UDate>(millis), false, rawOffset, dstOffset, status);
    if (U_FAILURE(status))
        return std::nullopt;
    constexpr std::int64_t hourMs = 3'600'000;
    auto const local = millis + rawOffset + dstOffset;
    // Rounds down for times before 1970 too: -1 ms gives -3,600,000 / 3,600,000 = -1, which the
    // next line turns into hour 23. Plain division would give 0.
    auto const hours = local >= 0 ? local / hourMs : (local - hourMs + 1) / hourMs;
    return static_cast<int>(((hours % 24) + 24) % 24);
}

} // namespace lumora::text
