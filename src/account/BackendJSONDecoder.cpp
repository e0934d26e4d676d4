/*
 * Reads backend dates by handing each value to the shared ISO-8601 decoder.
 */
#include "account/BackendJSONDecoder.hpp"

#include "platform/json/JsonDates.hpp"

namespace lumora {

Date decodeBackendDate(json::Json const& value) { return json::decodeDate(value, json::DateEncoding::iso8601); }

} // namespace lumora
