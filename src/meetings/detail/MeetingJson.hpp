#pragma once

// Reading the meeting library's JSON conventions, shared by the record types' decoders: dates as ISO-8601 text in
// UTC to the whole second (a fraction of a second is refused), finite numbers of seconds.

#include "platform/json/JsonFields.hpp"
#include "runtime/Clock.hpp"

#include <optional>
#include <string_view>

namespace lumora::detail {

Date decodeMeetingDate(json::Json const& value);

Date requiredMeetingDate(json::Json const& object, std::string_view key);
std::optional<Date> optionalMeetingDate(json::Json const& object, std::string_view key);

// A number past the range of a double (1e400) is refused as dataCorrupted, so that what reads can be written.
double requiredSeconds(json::Json const& object, std::string_view key);
std::optional<double> optionalSeconds(json::Json const& object, std::string_view key);

} // namespace lumora::detail
