#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lumora::text {

// An integer with the locale's grouping ("12 345" in French with a narrow no-break space, "12,345" in English).
// Never fails: an unknown locale groups as the root locale does, and a refusal of ICU gives plain digits.
std::string groupedInteger(std::int64_t value, std::string_view localeIdentifier);

} // namespace lumora::text
