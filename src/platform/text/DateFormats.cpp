#include "platform/text/DateFormats.hpp"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include <date/date.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unicode/smpdtfmt.h>
#include <unistd.h>

#include "platform/text/detail/Icu.hpp"
#include "platform/text/detail/TimeZones.hpp"

namespace lumora::text {

namespace {

using std::chrono::floor;
using std::chrono::seconds;

constexpr std::int64_t referenceDateUnixSeconds = 978'307'200; // 2001-01-01T00:00:00Z

// Whole seconds a Date can hold, one second inside each end so that a fraction still fits.
constexpr std::int64_t earliestSeconds = floor<seconds>(Date::min().time_since_epoch()).count() + 1;
constexpr std::int64_t latestSeconds = floor<seconds>(Date::max().time_since_epoch()).count() - 1;

std::optional<Date> makeDate(std::int64_t unixSeconds, std::int64_t nanoseconds)
{
    if (unixSeconds < earliestSeconds || unixSeconds > latestSeconds) {
        return std::nullopt;
    }
    return Date(seconds(unixSeconds)) + std::chrono::nanoseconds(nanoseconds);
}

// Reads exactly `count` ASCII digits at `position`.
std::optional<int> digitsAt(std::string_view text, std::size_t position, std::size_t count)
{
    if (position + count > text.size()) {
        return std::nullopt;
    }
    int value = 0;
    for (std::size_t i = position; i < position + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

bool hasAt(std::string_view text, std::size_t position, char expected)
{
    return position < text.size() && text[position] == expected;
}

// Fraction digits after the '.', as nanoseconds; digits past the ninth are dropped.
// Advances `position` past them; nothing when there is no digit at all.
std::optional<std::int64_t> fractionAt(std::string_view text, std::size_t& position)
{
    std::int64_t nanoseconds = 0;
    std::size_t count = 0;
    for (; position < text.size() && text[position] >= '0' && text[position] <= '9'; ++position, ++count) {
        if (count < 9) {
            nanoseconds = nanoseconds * 10 + (text[position] - '0');
        }
    }
    if (count == 0) {
        return std::nullopt;
    }
    for (; count < 9; ++count) {
        nanoseconds *= 10;
    }
    return nanoseconds;
}

// "Z" or "±hh:mm" as seconds east of UTC.
std::optional<std::int64_t> zoneOffset(std::string_view designator)
{
    if (designator == "Z") {
        return 0;
    }
    if (designator.size() != 6 || (designator[0] != '+' && designator[0] != '-') || designator[3] != ':') {
        return std::nullopt;
    }
    auto const hours = digitsAt(designator, 1, 2);
    auto const minutes = digitsAt(designator, 4, 2);
    if (!hours || !minutes || *hours > 23 || *minutes > 59) {
        return std::nullopt;
    }
    std::int64_t const offset = *hours * 3600 + *minutes * 60;
    return designator[0] == '-' ? -offset : offset;
}

} // namespace

std::optional<Date> parseISO8601(std::string_view text)
{
    auto const year = digitsAt(text, 0, 4);
    auto const month = digitsAt(text, 5, 2);
    auto const day = digitsAt(text, 8, 2);
    auto const hour = digitsAt(text, 11, 2);
    auto const minute = digitsAt(text, 14, 2);
    auto const second = digitsAt(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second || !hasAt(text, 4, '-') || !hasAt(text, 7, '-')
        || !hasAt(text, 10, 'T') || !hasAt(text, 13, ':') || !hasAt(text, 16, ':')) {
        return std::nullopt;
    }
    std::size_t position = 19;
    std::int64_t nanoseconds = 0;
    if (hasAt(text, position, '.')) {
        ++position;
        auto const fraction = fractionAt(text, position);
        if (!fraction) {
            return std::nullopt;
        }
        nanoseconds = *fraction;
    }
    auto const offset = zoneOffset(text.substr(position));
    date::year_month_day const calendarDay { date::year(*year), date::month(static_cast<unsigned>(*month)),
        date::day(static_cast<unsigned>(*day)) };
    if (!offset || !calendarDay.ok() || *hour > 23 || *minute > 59 || *second > 59) {
        return std::nullopt;
    }
    auto const dayStart = date::sys_days(calendarDay).time_since_epoch();
    std::int64_t const unixSeconds = floor<seconds>(dayStart).count() + *hour * 3600 + *minute * 60 + *second - *offset;
    return makeDate(unixSeconds, nanoseconds);
}

std::string formatISO8601(Date date, bool withFractionalSeconds)
{
    if (withFractionalSeconds) {
        return date::format("%FT%TZ", floor<std::chrono::milliseconds>(date));
    }
    return date::format("%FT%TZ", floor<seconds>(date));
}

double secondsSinceReferenceDate(Date date)
{
    // Whole seconds and the fraction apart, so that neither overflows nor loses precision.
    auto const sinceEpoch = date.time_since_epoch();
    auto const whole = floor<seconds>(sinceEpoch);
    auto const fraction = std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch - whole);
    return static_cast<double>(whole.count() - referenceDateUnixSeconds) + static_cast<double>(fraction.count()) / 1e9;
}

std::optional<Date> dateFromReferenceSeconds(double seconds)
{
    constexpr double span = 400.0 * 366 * 86400; // beyond a Date's ±292 years, yet far inside int64
    if (!std::isfinite(seconds) || std::fabs(seconds) > span) {
        return std::nullopt;
    }
    double const whole = std::floor(seconds);
    auto unixSeconds = static_cast<std::int64_t>(whole) + referenceDateUnixSeconds;
    auto nanoseconds = std::llround((seconds - whole) * 1e9);
    if (nanoseconds >= 1'000'000'000) {
        unixSeconds += 1;
        nanoseconds -= 1'000'000'000;
    }
    return makeDate(unixSeconds, nanoseconds);
}

std::string formatLocal(Date date, std::string_view pattern, std::string_view timeZoneId)
{
    auto zone = detail::makeTimeZone(timeZoneId);
    UErrorCode status = U_ZERO_ERROR;
    // The POSIX locale keeps digits ASCII and the calendar Gregorian, as file names need.
    icu::SimpleDateFormat formatter(detail::toUnicode(pattern), icu::Locale("en_US_POSIX"), status);
    detail::check(status, "format de date");
    formatter.adoptTimeZone(zone.release());
    icu::UnicodeString result;
    formatter.format(detail::toUDate(date), result);
    return detail::toUtf8(result);
}

namespace {
// What the host's zone is read from: TZ, and the files the system names its zone in. Equal readings name the same
// zone, and reading them costs a few system calls where building the zone costs much more.
std::string hostZoneSources()
{
    std::string key;
    if (char const* tz = std::getenv("TZ")) {
        key.append("TZ=").append(tz);
    }
    key.push_back('\0');
    char target[PATH_MAX];
    if (auto const length = ::readlink("/etc/localtime", target, sizeof target); length > 0) {
        key.append(target, static_cast<std::size_t>(length));
    }
    for (char const* file : { "/etc/localtime", "/etc/timezone" }) {
        struct stat info { };
        if (::lstat(file, &info) == 0) {
            key.push_back('\0');
            key.append(
                fmt::format("{}:{}:{}:{}", info.st_ino, info.st_size, info.st_mtim.tv_sec, info.st_mtim.tv_nsec));
        }
    }
    return key;
}
} // namespace

std::string currentTimeZoneId()
{
    // Pages ask on every render; the zone is worked out again only when what it is read from changed.
    thread_local std::string lastSources;
    thread_local std::string lastId;
    auto sources = hostZoneSources();
    if (!lastId.empty() && sources == lastSources) {
        return lastId;
    }
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    std::string id = "UTC";
    if (zone && *zone != icu::TimeZone::getUnknown()) {
        icu::UnicodeString name;
        zone->getID(name);
        id = detail::toUtf8(name);
    }
    lastSources = std::move(sources);
    lastId = id;
    return id;
}

} // namespace lumora::text
