#pragma once

#include <functional>
#include <string>

#include "meetings/Meeting.hpp"
#include "platform/ui/Color.hpp"
#include "platform/ui/State.hpp"
#include "platform/ui/View.hpp"

namespace lumora {

// The start of a meeting as the rows and the detail show it: abbreviated date and short time in the locale of the
// environment, in the user's time zone (UTC when that zone is unknown).
std::string meetingStartText(Date date);

// One entry of the meetings list: a card that is a button (title, duration, start, status pills), highlighted
// when selected and shaded under the pointer; one accessibility element with a spoken summary.
struct MeetingRow {
    Meeting meeting;
    bool selected = false;
    std::function<void()> action;
    ui::State<bool> hovering { false };

    // Selection wins over hovering.
    static ui::Color backgroundColor(bool selected, bool hovering);
    std::string accessibilitySummary() const;
    ui::View body() const;
};

} // namespace lumora
