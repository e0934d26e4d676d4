#pragma once

// Dates in JSON, in the two encodings our documents use.

#include <optional>
#include <string_view>

#include "platform/json/JsonFields.hpp"
#include "platform/text/DateFormats.hpp"

namespace lumora::json {

enum class DateEncoding {
    referenceSeconds, // a number: seconds since 2001-01-01T00:00:00Z (the library document)
    iso8601, // a string such as "2024-05-01T12:34:56Z" (the backend wire)
    iso8601WithFractionalSeconds, // written with milliseconds ("…56.789Z"); read like iso8601
};

// Reading accepts ISO-8601 with or without fractional seconds for both ISO encodings.
// A value of the wrong JSON type is a typeMismatch; an unreadable ISO-8601 string is
// dataCorrupted with the description "Horodatage ISO8601 illisible : " and the string;
// a number of seconds beyond what a Date holds is dataCorrupted too.
Date decodeDate(Json const& value, DateEncoding encoding);
Json encodeDate(Date date, DateEncoding encoding);

// Field forms, with the same absent/null rules as requiredField and optionalField.
Date requiredDate(Json const& object, std::string_view key, DateEncoding encoding);
std::optional<Date> optionalDate(Json const& object, std::string_view key, DateEncoding encoding);

} // namespace lumora::json
