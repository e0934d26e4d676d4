#include "platform/calendar/ScriptedEventStore.hpp"

namespace lumora::calendar {

Task<bool> ScriptedEventStore::requestFullAccess()
{
    ++accessRequests_;
    status_ = requestGrants_ ? AuthorizationStatus::fullAccess : AuthorizationStatus::denied;
    co_return requestGrants_;
}

void ScriptedEventStore::save(CalendarEvent const& event)
{
    if (saveFails_) {
        throw CalendarSaveError("the calendar refused the event");
    }
    created_.push_back(event);
    changed_.emit();
}

} // namespace lumora::calendar
