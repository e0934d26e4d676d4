#pragma once

#include <memory>
#include <string>

#include "platform/calendar/EventStore.hpp"

namespace lumora::calendar {

// The meetings' calendar service over an event store: creates one-hour events in the default calendar, asking for
// access first when it has not been granted. Main actor.
class EventKitMeetingCalendar {
public:
    static constexpr double eventDurationSeconds = 3600;

    EventKitMeetingCalendar(std::shared_ptr<EventStore> store, Clock const& clock);

    AuthorizationStatus authorizationStatus() const { return store_->authorizationStatus(); }

    // An event starting now; false when access is refused, there is no default calendar or the save fails.
    Task<bool> createEvent(std::string title, std::string notes);

private:
    std::shared_ptr<EventStore> store_;
    Clock const& clock_;
};

} // namespace lumora::calendar
