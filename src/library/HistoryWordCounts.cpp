#include "library/HistoryWordCounts.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace lumora {

text::LocalCalendar mondayFirst(text::LocalCalendar calendar)
{
    calendar.setFirstWeekday(2);
    return calendar;
}

std::int64_t HistoryWordCounts::count(Transcript const& entry)
{
    auto& kept = counted_[entry.id];
    if (kept.text != entry.text) {
        kept.text = entry.text;
        kept.words = wordCount(entry.text);
    }
    return kept.words;
}

void HistoryWordCounts::forgetBeyond(std::size_t liveEntries)
{
    // Deleted entries pile up only this far; what is still counted is then counted again once.
    if (counted_.size() > 2 * liveEntries + 64)
        counted_.clear();
}

std::optional<Date> HistoryWordCounts::startOfWeek(Date now)
{
    auto zoneId = text::currentTimeZoneId();
    if (!week_ || week_->zoneId != zoneId) {
        week_.reset();
        week_.emplace(Week { std::move(zoneId), mondayFirst(text::LocalCalendar::current()), {}, {} });
    }
    auto& week = *week_;
    if (!week.start || !week.next || now < *week.start || now >= *week.next) {
        week.start = week.calendar.startOfWeek(now);
        week.next.reset();
        if (week.start) {
            if (auto const later = week.calendar.addingDays(*week.start, 7))
                week.next = week.calendar.startOfWeek(*later);
        }
    }
    return week.start;
}

std::int64_t HistoryWordCounts::wordCount(std::string_view text)
{
    std::int64_t words = 0;
    bool inWord = false;
    auto const length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        bool space = false;
        if (auto const byte = static_cast<unsigned char>(text[static_cast<std::size_t>(i)]); byte < 0x80) {
            // The ASCII white space, without a property lookup: the week's entries are mostly ASCII.
            space = byte == ' ' || (byte >= '\t' && byte <= '\r');
            ++i;
        } else {
            UChar32 scalar = 0;
            U8_NEXT(text.data(), i, length, scalar);
            // A malformed byte is no whitespace: it belongs to the word around it.
            space = scalar >= 0 && u_hasBinaryProperty(scalar, UCHAR_WHITE_SPACE);
        }
        if (!space && !inWord)
            ++words;
        inWord = !space;
    }
    return words;
}

} // namespace lumora
