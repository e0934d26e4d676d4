#pragma once

// Dates as a locale writes them for people ("1 mai 2024 à 14:30" in French),
// for screens. One formatter is reused for many dates; an instance must not be
// used by two threads at once (ICU formatters keep a working calendar).

#include <memory>
#include <string>
#include <string_view>

#include "platform/text/DateFormats.hpp"

namespace lumora::text {

enum class DateStyle {
    none, // this half of the date and time is not shown
    shortStyle, // "01/05/2024", "14:30"
    mediumStyle, // "1 mai 2024", "14:30:05"
    longStyle,
    fullStyle,
};

class LocalizedDateFormatter {
public:
    // Throws TextError::unknownTimeZone, or icuFailure when ICU has no formatter for the request.
    static LocalizedDateFormatter create(
        std::string_view localeId, DateStyle dateStyle, DateStyle timeStyle, std::string_view timeZoneId);

    LocalizedDateFormatter(LocalizedDateFormatter&&) noexcept;
    LocalizedDateFormatter& operator=(LocalizedDateFormatter&&) noexcept;
    ~LocalizedDateFormatter();

    // The locale's own arrangement of the fields an ICU skeleton names ("EEEEdMMMMy": weekday, day, month and year
    // written out; "jmm": hour and minute with the locale's day-period marker, if it uses one). Throws as create().
    static LocalizedDateFormatter createFromSkeleton(
        std::string_view localeId, std::string_view skeleton, std::string_view timeZoneId);

    // Empty when both styles are `none`.
    std::string format(Date date) const;

private:
    struct State;
    explicit LocalizedDateFormatter(std::unique_ptr<State> state);

    std::unique_ptr<State> state_;
};

} // namespace lumora::text
