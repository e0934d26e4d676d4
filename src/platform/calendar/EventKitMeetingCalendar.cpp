/*
 * Adapts an event store to the calendar interface of the meetings, converting stored events on the
 * way out and building an event of fixed length on the way in. The access status is read from the
 * store at each call, so a change of it takes effect at the next one.
 */
#include "platform/calendar/EventKitMeetingCalendar.hpp"

#include <chrono>

namespace lumora::calendar {

EventKitMeetingCalendar::EventKitMeetingCalendar(std::shared_ptr<EventStore> store, Clock const& clock)
    : store_(std::move(store))
    , clock_(clock)
{
}

Task<bool> EventKitMeetingCalendar::requestAccess()
{
    // The coroutine holds its own reference, so the store lives through the wait for the user's
    // answer even if this object goes first.
    auto const store = store_;
    try {
        co_return co_await store->requestFullAccess();
    } catch (std::exception const&) {
        co_return false;
    }
}

std::vector<MeetingCalendarEvent> EventKitMeetingCalendar::events(Date from, Date to)
{
    std::vector<MeetingCalendarEvent> converted;
    if (store_->authorizationStatus() != AuthorizationStatus::fullAccess) {
        return converted;
    }
    for (auto const& event : store_->events(from, to)) {
        converted.push_back(MeetingCalendarEvent::from(event));
    }
    return converted;
}

Task<bool> EventKitMeetingCalendar::createEvent(std::string title, std::string notes)
{
    auto const store = store_;
    if (store->authorizationStatus() != AuthorizationStatus::fullAccess) {
        bool const granted = co_await store->requestFullAccess();
        if (!granted) {
            co_return false;
        }
    }
    auto const calendar = store->defaultCalendarForNewEvents();
    if (!calendar) {
        co_return false;
    }
    // Read after the access request, so that the time the user takes to answer does not put the
    // start in the past.
    auto const start = clock_.now();
    auto const end
        = start + std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(eventDurationSeconds));
    try {
        store->save({ std::move(title), std::move(notes), start, end, *calendar });
    } catch (CalendarSaveError const&) {
        co_return false;
    }
    co_return true;
}

} // namespace lumora::calendar
