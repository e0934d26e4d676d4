#pragma once

#include <cstdint>
#include <vector>

#include "app/Transcript.hpp"
#include "runtime/Clock.hpp"

namespace lumora {

namespace text {
class LocalCalendar;
}

// The seven days of the week holding `now`, Monday first, with the words of the history entries dated on each;
// none when the calendar cannot place the week. Entries of other weeks are left out.
struct HomeWeeklyUsage {
    struct Day {
        Date date; // midnight starting the day, in the calendar's zone
        std::int64_t words = 0;
        friend bool operator==(Day const&, Day const&) = default;
    };

    std::vector<Day> days;

    HomeWeeklyUsage(std::vector<Transcript> const& history, Date now, text::LocalCalendar const& calendar);

    // The largest day, at least 1: the bars are drawn in proportion to it.
    std::int64_t peakWords() const;

    friend bool operator==(HomeWeeklyUsage const& a, HomeWeeklyUsage const& b) { return a.days == b.days; }
};

} // namespace lumora
