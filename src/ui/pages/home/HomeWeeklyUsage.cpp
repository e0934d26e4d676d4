/*
 * Spreads the words of the current week over its seven days. The constructor lays out the days
 * first and then adds each entry to the day whose midnight matches its own.
 */
#include "ui/pages/home/HomeWeeklyUsage.hpp"

#include <algorithm>

#include "platform/text/LocalCalendar.hpp"
#include "ui/pages/home/HomeInstrument.hpp"

namespace lumora {

HomeWeeklyUsage::HomeWeeklyUsage(
    std::vector<Transcript> const& history, Date now, text::LocalCalendar const& userCalendar)
{
    auto const calendar = mondayFirst(userCalendar);
    auto const start = calendar.startOfWeek(now);
    if (!start)
        return;
    for (int i = 0; i < 7; ++i) {
        // Days are stepped by the calendar and not by 86,400 seconds, because a day on which the
        // clocks change can last 23 or 25 hours.
        if (auto const day = calendar.addingDays(*start, i))
            days.push_back({ *day, 0 });
    }
    if (days.empty())
        return;
    // Only entries from the week's first midnight up to the end of its last day can fall on one of its days.
    auto const end = calendar.addingDays(*start, 7);
    for (auto const& entry : history) {
        if (entry.date < *start || (end && entry.date >= *end))
            continue;
        auto const day = calendar.startOfDay(entry.date);
        // Days are matched by their midnight, not by position, so a day left out above shifts no
        // words onto another.
        auto const found = std::find_if(days.begin(), days.end(), [&](Day const& d) { return day == d.date; });
        if (found != days.end())
            found->words += HomeInstrument::wordCount(entry.text);
    }
}

std::int64_t HomeWeeklyUsage::peakWords() const
{
    // Starting at 1 keeps a division by the peak valid in a week without words.
    std::int64_t peak = 1;
    for (auto const& day : days)
        peak = std::max(peak, day.words);
    return peak;
}

} // namespace lumora
