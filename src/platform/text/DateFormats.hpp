#pragma once

// Dates on the wire and in documents: ISO-8601 for the backend, seconds since
// 1 January 2001 for the library document, fixed patterns for file names.
// All functions are safe to call from any thread.

#include <optional>
#include <string>
#include <string_view>

#include "runtime/Clock.hpp"

namespace lumora::text {

// An internet date-time: "2024-05-01T12:34:56Z", with optional fractional seconds
// ("…56.789Z", up to nanoseconds kept) and "Z" or an offset "+02:00"/"-05:30".
// Anything else (a bare date, a missing zone, an impossible day, a time outside
// the range a Date can hold) gives nothing.
std::optional<Date> parseISO8601(std::string_view text);

// The date in UTC with "Z"; with fractional seconds, milliseconds ("….789Z").
std::string formatISO8601(Date date, bool withFractionalSeconds = false);

// Seconds since 2001-01-01T00:00:00Z, the library document's date encoding.
double secondsSinceReferenceDate(Date date);

// Inverse of secondsSinceReferenceDate; nothing for NaN, infinities and values
// outside the range a Date can hold.
std::optional<Date> dateFromReferenceSeconds(double seconds);

// The date in the given time zone (an IANA name such as "Europe/Paris", or "UTC")
// with a fixed pattern in Unicode date-field syntax ("yyyyMMdd-HHmmss",
// "yyyy-MM-dd", "HH:mm"), Gregorian calendar, ASCII digits, whatever the
// user's locale. Throws TextError::unknownTimeZone.
std::string formatLocal(Date date, std::string_view pattern, std::string_view timeZoneId);

// The IANA name of the machine's time zone (honours TZ); "UTC" when undetectable.
std::string currentTimeZoneId();

} // namespace lumora::text
