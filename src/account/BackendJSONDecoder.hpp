#pragma once

#include "platform/json/JsonFields.hpp"
#include "runtime/Clock.hpp"

namespace lumora {

// The date rule of every dated backend reply: an ISO-8601 internet date-time with or without
// fractional seconds. A non-string is a typeMismatch; an unreadable string is dataCorrupted with
// "Horodatage ISO8601 illisible : " and the string. Backend keys are spelled by each type.
Date decodeBackendDate(json::Json const& value);

} // namespace lumora
