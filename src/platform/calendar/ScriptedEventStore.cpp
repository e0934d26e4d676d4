/*
 * Keeps calendar events in memory and answers requests as set beforehand. A save goes into two
 * lists: the created events as they were given, and the listed ones, which events() searches
 * together with those added directly. The change signal comes after both lists are updated, so a
 * listener that reads them sees the new event.
 */
#include "platform/calendar/ScriptedEventStore.hpp"

#include <algorithm>
#include <stdexcept>

namespace lumora::calendar {

Task<bool> ScriptedEventStore::requestFullAccess()
{
    // Counted before the scripted failure, so failed requests count too.
    ++accessRequests_;
    if (requestFails_) {
        throw std::runtime_error("the calendar access request failed");
    }
    status_ = requestGrants_ ? AuthorizationStatus::fullAccess : AuthorizationStatus::denied;
    co_return requestGrants_;
}

void ScriptedEventStore::save(CalendarEvent const& event)
{
    if (saveFails_) {
        throw CalendarSaveError("the calendar refused the event");
    }
    created_.push_back(event);
    // The size is taken after the push, so the first saved event is "created-1".
    listed_.push_back({ "created-" + std::to_string(created_.size()), event.title, event.startDate, event.endDate,
        false, std::nullopt, std::nullopt });
    changed_.emit();
}

std::vector<StoredEvent> ScriptedEventStore::events(Date from, Date to) const
{
    std::vector<StoredEvent> found;
    if (status_ != AuthorizationStatus::fullAccess) {
        return found;
    }
    for (auto const& event : listed_) {
        if (event.startDate <= to && event.endDate >= from) {
            found.push_back(event);
        }
    }
    std::stable_sort(found.begin(), found.end(),
        [](StoredEvent const& a, StoredEvent const& b) { return a.startDate < b.startDate; });
    return found;
}

} // namespace lumora::calendar
