#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velquor::MandarinNumberNormalizer {

// Dates, clock times, amounts, percentages, fractions, decimals and integers written in digits, spelled out in
// Chinese words.
std::string normalize(std::string_view text);

// Every match of `pattern` replaced by `transform` of its groups (group 0 the whole match, an absent group empty).
// Throws std::invalid_argument naming the pattern when it does not compile.
std::string replaceMatches(std::string_view pattern, std::string_view text,
    std::function<std::string(std::vector<std::string> const&)> const& transform);

// The most negative value is read digit by digit, as it has no positive counterpart.
std::string integerToChinese(std::int64_t value);
std::string sectionToChinese(std::int64_t value, bool isLeading);
std::string digitsToChinese(std::string_view text);
std::string decimalToChinese(std::string_view text);
std::string integerStringToChinese(std::string_view text);

} // namespace velquor::MandarinNumberNormalizer
