/*
 * Writes integers and fixed-decimal numbers in a locale's notation, through an ICU number format
 * built for each call, and falls back on plain digits from the standard library when ICU gives no
 * format.
 */
#include "platform/text/GroupedNumber.hpp"

#include <cstdio>
#include <memory>

#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

namespace lumora::text {

std::string groupedInteger(std::int64_t value, std::string_view localeIdentifier)
{
    UErrorCode status = U_ZERO_ERROR;
    // ICU reads a null-terminated string, which a view does not promise, hence the temporary copy.
    icu::Locale const locale(std::string(localeIdentifier).c_str());
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(locale, status));
    if (U_FAILURE(status) || !format)
        return std::to_string(value);
    format->setGroupingUsed(true);
    icu::UnicodeString out;
    format->format(static_cast<int64_t>(value), out);
    std::string utf8;
    out.toUTF8String(utf8);
    return utf8;
}

std::string fixedFractionNumber(double value, int fractionDigits, std::string_view localeIdentifier)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale const locale(std::string(localeIdentifier).c_str());
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(locale, status));
    if (U_FAILURE(status) || !format) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.*f", fractionDigits, value);
        return buffer;
    }
    // Setting both bounds to the same value pins the digit count: with 2, 2.5 is padded to 2.50
    // and 2.346 is rounded to 2.35.
    format->setMinimumFractionDigits(fractionDigits);
    format->setMaximumFractionDigits(fractionDigits);
    icu::UnicodeString out;
    format->format(value, out);
    std::string utf8;
    out.toUTF8String(utf8);
    return utf8;
}

} // namespace lumora::text
