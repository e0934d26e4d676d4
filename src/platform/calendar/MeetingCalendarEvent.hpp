#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/calendar/EventStore.hpp"

namespace lumora::calendar {

// A calendar event as the meetings offer it: what prefills the capture sheet.
struct MeetingCalendarEvent {
    std::string id; // the event's identifier, else a fresh upper-case UUID at each reading
    std::string title; // empty when the event has none
    Date startsAt;
    Date endsAt;
    bool isAllDay = false;
    std::vector<std::string> attendeeNames; // organizer first, trimmed, each name once

    // The conversion of one stored event.
    static MeetingCalendarEvent from(StoredEvent const& event);
    // The event under way or nearest to `now` among those (not all-day, not reversed) that reach within `window`
    // seconds of it, all bounds inclusive; ties go to the earlier start, then the smaller id, then list order.
    static std::optional<MeetingCalendarEvent> suggestion(
        std::vector<MeetingCalendarEvent> const& among, Date now, double window);

    friend bool operator==(MeetingCalendarEvent const&, MeetingCalendarEvent const&) = default;
};

// How the meetings reach the calendar. Main actor.
class MeetingCalendarSource {
public:
    virtual ~MeetingCalendarSource() = default;

    // Asks for full access to events; false when refused or failed. Never throws.
    virtual Task<bool> requestAccess() = 0;
    // The events between the two dates, as the store lists them; none without full access. Never asks.
    virtual std::vector<MeetingCalendarEvent> events(Date from, Date to) = 0;
    // A one-hour event starting now; whether it was saved.
    virtual Task<bool> createEvent(std::string title, std::string notes) = 0;
};

} // namespace lumora::calendar
