/*
 * Turns the signed difference between two dates into words: the table picks the unit, and ICU's
 * relative formatter supplies the locale's wording. The sign carries past or future from the
 * subtraction through to ICU.
 */
#include "platform/text/RelativeDateText.hpp"

#include <chrono>
#include <cmath>

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

namespace lumora::text {
namespace {

// Months and years are fixed lengths of 30 and 365 days, so 364 days read as 12 months (364 / 30 =
// 12.13).
struct Unit {
    double seconds;
    URelativeDateTimeUnit unit;
};

// Largest first; a difference takes the first unit it holds at least once.
constexpr Unit units[] {
    { 365 * 86400.0, UDAT_REL_UNIT_YEAR },
    { 30 * 86400.0, UDAT_REL_UNIT_MONTH },
    { 7 * 86400.0, UDAT_REL_UNIT_WEEK },
    { 86400.0, UDAT_REL_UNIT_DAY },
    { 3600.0, UDAT_REL_UNIT_HOUR },
    { 60.0, UDAT_REL_UNIT_MINUTE },
};

} // namespace

std::string relativeDateText(Date date, Date now, std::string_view localeIdentifier)
{
    double const seconds = std::chrono::duration<double>(date - now).count();
    double value = std::trunc(seconds);
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (auto const& candidate : units) {
        if (std::abs(seconds) >= candidate.seconds) {
            // Truncation goes toward zero: 90 minutes ago is -5400 s, and -5400 / 3600 = -1.5
            // becomes -1 hour.
            value = std::trunc(seconds / candidate.seconds);
            unit = candidate.unit;
            break;
        }
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale const locale(std::string(localeIdentifier).c_str());
    icu::RelativeDateTimeFormatter formatter(locale, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, status);
    // An ICU error yields an empty string.
    if (U_FAILURE(status)) {
        return {};
    }
    icu::UnicodeString out;
    formatter.format(value, unit, out, status);
    if (U_FAILURE(status)) {
        return {};
    }
    std::string utf8;
    out.toUTF8String(utf8);
    return utf8;
}

} // namespace lumora::text
