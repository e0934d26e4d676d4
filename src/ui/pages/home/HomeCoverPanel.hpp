#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/Transcript.hpp"
#include "platform/ui/View.hpp"
#include "ui/pages/activity/ActivityFormatting.hpp"
#include "ui/pages/home/HomeWeeklyUsage.hpp"

namespace lumora {

// The card below the demo cover: the latest dictations beside the words of each day of the week.
struct HomeCoverPanel {
    double minHeight = 150;
    ui::View recent;
    ui::View usage;

    ui::View body() const;
};

// The latest transcripts, each with a menu whose one item copies it.
struct HomeCoverRecent {
    std::vector<Transcript> transcripts;
    std::function<void(Transcript const&)> copy;

    ui::View body() const;

    // The text trimmed of whitespace at both ends, or the empty text when nothing is left.
    static std::string rowTitle(Transcript const& transcript);
    // "Today" or the day and abbreviated month, the short time, then the word count; dates and times in the
    // calendar's locale and zone, words in the interface language.
    static std::string rowDetail(Transcript const& transcript, Date now, ActivityCalendar const& calendar);
};

// One bar per day of the week, its count above it and its weekday below.
struct HomeCoverWeeklyUsage {
    HomeWeeklyUsage usage;

    ui::View body() const;

    // The abbreviated weekday in the interface language, full stops trimmed, first character upper-cased.
    static std::string weekdayLabel(Date date, std::string const& language, std::string const& timeZoneId);
    static double barHeight(std::int64_t words, std::int64_t peakWords);
    // The count in plain digits; a space for a day without words, so every column keeps one line of label.
    static std::string countLabel(std::int64_t words);
};

} // namespace lumora
