#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lumora::text {

// An integer with the locale's grouping ("12 345" in French with a narrow no-break space, "12,345" in English).
// Never fails: an unknown locale groups as the root locale does, and a refusal of ICU gives plain digits.
std::string groupedInteger(std::int64_t value, std::string_view localeIdentifier);

// A number with exactly `fractionDigits` digits after the locale's decimal separator ("2,5" in French, "2.5" in
// English), grouped as groupedInteger does. Never fails: a refusal of ICU gives the C locale's form.
std::string fixedFractionNumber(double value, int fractionDigits, std::string_view localeIdentifier);

} // namespace lumora::text
