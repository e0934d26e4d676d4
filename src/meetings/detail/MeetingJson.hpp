#pragma once

// The meeting library's JSON conventions, shared by the record types' coders: dates as ISO-8601 text in UTC to the
// whole second (a fraction of a second is refused on reading), numbers of seconds that must be finite to be written.

#include "platform/json/JsonFields.hpp"
#include "runtime/Clock.hpp"

#include <optional>
#include <string_view>

namespace lumora::detail {

Date decodeMeetingDate(json::Json const& value);
json::Json encodeMeetingDate(Date date);

Date requiredMeetingDate(json::Json const& object, std::string_view key);
std::optional<Date> optionalMeetingDate(json::Json const& object, std::string_view key);
void encodeMeetingDateIfPresent(json::Json& object, std::string_view key, std::optional<Date> const& date);

// Throws MeetingEncodingError for NaN and the infinities, which JSON cannot hold.
json::Json encodeSeconds(double seconds);
// A number past the range of a double (1e400) is refused as dataCorrupted, so that what reads can be written.
double requiredSeconds(json::Json const& object, std::string_view key);
std::optional<double> optionalSeconds(json::Json const& object, std::string_view key);

} // namespace lumora::detail
