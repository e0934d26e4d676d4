#pragma once

#include <cstdint>
#include <string>

namespace lumora::text {

// An integer in English words by ICU's spell-out rules ("en_US_POSIX"): lower case, tens and units joined by a hyphen
// ("forty-two"), no "and" ("one hundred one"), "minus" before a negative number. From 10^18 on, those rules give
// grouped digits instead ("9,223,372,036,854,775,807"). Never fails: a refusal of ICU gives the decimal digits. Safe
// to call from any thread.
std::string spelledOutNumber(std::int64_t value);

} // namespace lumora::text
