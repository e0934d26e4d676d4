#pragma once

#include <cstddef>
#include <string>

#include "platform/calendar/ScriptedEventStore.hpp"
#include "platform/ui/State.hpp"
#include "platform/ui/View.hpp"

namespace lumora::calendar {

// The calendar on the local page: the events saved in the store, newest first, with their times in `timeZoneId`,
// so that the person sees what a dictation created. Follows every save; the store must outlive the view. Main thread
// only.
struct CalendarEventsView {
    ScriptedEventStore* store = nullptr;
    std::string timeZoneId;
    ui::State<std::size_t> shownCount = 0; // re-renders the view when an event is saved

    ui::View body() const;
};

} // namespace lumora::calendar
