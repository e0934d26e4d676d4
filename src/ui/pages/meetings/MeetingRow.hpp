#pragma once

#include <functional>
#include <memory>
#include <string>

#include "meetings/Meeting.hpp"
#include "platform/text/LocalizedDateFormatter.hpp"
#include "platform/ui/Color.hpp"
#include "platform/ui/State.hpp"
#include "platform/ui/View.hpp"

namespace lumora {

// A date of the meetings pages in the locale of the environment and the user's time zone (UTC when that zone is
// unknown to ICU).
std::string meetingDateText(Date date, text::DateStyle dateStyle, text::DateStyle timeStyle);
// The start of a meeting as the rows show it: abbreviated date and short time.
std::string meetingStartText(Date date);

// One entry of the meetings list: a card that is a button (title, duration, start, status pills), highlighted
// when selected and shaded under the pointer; one accessibility element with a spoken summary.
struct MeetingRow {
    std::shared_ptr<Meeting const> meeting; // shared with the page's list: a row copies nothing

    bool selected = false;
    std::function<void()> action;
    ui::State<bool> hovering { false };

    // Selection wins over hovering.
    static ui::Color backgroundColor(bool selected, bool hovering);
    std::string accessibilitySummary() const;
    ui::View body() const;
};

// The privacy tab's notice of one meeting: its warnings (or that there are none), what became of its audio and its
// consent record. Changes nothing.
struct MeetingPrivacyNotice {
    Meeting meeting;

    ui::View body() const;
};

} // namespace lumora
