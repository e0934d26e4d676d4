/*
 * Turns zone names and clock times into the values ICU's date code takes, refusing a zone that ICU
 * cannot identify.
 */
#include "platform/text/detail/TimeZones.hpp"

#include <string>

#include "platform/text/TextError.hpp"
#include "platform/text/detail/Icu.hpp"

namespace lumora::text::detail {

std::unique_ptr<icu::TimeZone> makeTimeZone(std::string_view identifier)
{
    // createTimeZone hands over a new object; the unique_ptr owns it at once, so the throw below
    // frees it.
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(toUnicode(identifier)));
    // ICU answers an unknown name with its "Etc/Unknown" zone (GMT) instead of failing.
    if (!zone || *zone == icu::TimeZone::getUnknown()) {
        throw TextError(TextError::Kind::unknownTimeZone, std::string(identifier));
    }
    return zone;
}

UDate toUDate(std::chrono::system_clock::time_point date)
{
    // A plain duration_cast would round toward zero; floor takes -1.5 ms to -2 and 1.5 ms to 1.
    auto const milliseconds = std::chrono::floor<std::chrono::milliseconds>(date.time_since_epoch());
    return static_cast<UDate>(milliseconds.count());
}

} // namespace lumora::text::detail
