#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "app/Transcript.hpp"
#include "platform/text/LocalCalendar.hpp"
#include "platform/text/UUID.hpp"
#include "runtime/Clock.hpp"

namespace lumora {

// Word counts of history entries, kept by entry id while the entry's text stays the same, and the start of the
// week they are summed from: the answers are those of counting afresh. The model keeps one, so that the figures
// outlive the page that shows them and a new dictation costs one count. Main thread.
class HistoryWordCounts {
public:
    std::int64_t count(Transcript const& entry);
    // Drops what it keeps once it holds far more entries than the history.
    void forgetBeyond(std::size_t liveEntries);
    // Monday 00:00 of the week holding `now` in the user's zone: the zone's calendar is made again only when the
    // zone changes, and the week's start worked out again only once `now` leaves the week.
    std::optional<Date> startOfWeek(Date now);

    // Maximal runs of characters without the Unicode White_Space property.
    static std::int64_t wordCount(std::string_view text);

private:
    struct Week {
        std::string zoneId;
        text::LocalCalendar calendar;
        std::optional<Date> start;
        std::optional<Date> next; // the following week's start
    };
    std::optional<Week> week_;
    struct Counted {
        std::string text; // a new one holds no text, and no words
        std::int64_t words = 0;
    };
    std::unordered_map<UUID, Counted> counted_;
};

// `calendar` with Monday as its first weekday, whatever the user's region says.
text::LocalCalendar mondayFirst(text::LocalCalendar calendar);

} // namespace lumora
