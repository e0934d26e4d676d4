#pragma once

#include <memory>
#include <string>

#include "platform/calendar/EventStore.hpp"
#include "platform/calendar/MeetingCalendarEvent.hpp"

namespace lumora::calendar {

// The meetings' calendar service over an event store: lists the events of a range once access is granted, and
// creates one-hour events in the default calendar, asking for access first when it has not been granted. Keeps
// nothing between calls. Main actor.
class EventKitMeetingCalendar final : public MeetingCalendarSource {
public:
    static constexpr double eventDurationSeconds = 3600;

    EventKitMeetingCalendar(std::shared_ptr<EventStore> store, Clock const& clock);

    AuthorizationStatus authorizationStatus() const { return store_->authorizationStatus(); }

    Task<bool> requestAccess() override;
    // In the store's order, unsorted and unfiltered.
    std::vector<MeetingCalendarEvent> events(Date from, Date to) override;
    // An event starting now; false when access is refused, there is no default calendar or the save fails.
    Task<bool> createEvent(std::string title, std::string notes) override;

private:
    std::shared_ptr<EventStore> store_;
    Clock const& clock_;
};

} // namespace lumora::calendar
