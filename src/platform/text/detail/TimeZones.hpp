#pragma once

#include <chrono>
#include <memory>
#include <string_view>

#include <unicode/timezone.h>
#include <unicode/utypes.h>

namespace lumora::text::detail {

// The zone of an identifier; throws TextError::unknownTimeZone for a name ICU does not know.
std::unique_ptr<icu::TimeZone> makeTimeZone(std::string_view identifier);

// ICU's time value: milliseconds since 1970 as a double (sub-millisecond part dropped, toward the past).
UDate toUDate(std::chrono::system_clock::time_point date);

} // namespace lumora::text::detail
