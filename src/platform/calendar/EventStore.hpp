#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/Clock.hpp"
#include "runtime/Task.hpp"

namespace lumora::calendar {

// The user's authorization for calendar events.
enum class AuthorizationStatus { notDetermined, restricted, denied, fullAccess, writeOnly };

struct CalendarEvent {
    std::string title;
    std::string notes;
    Date startDate;
    Date endDate;
    std::string calendarIdentifier;

    friend bool operator==(CalendarEvent const&, CalendarEvent const&) = default;
};

// Someone taking part in an event; the name may be missing.
struct EventParticipant {
    std::optional<std::string> name;

    friend bool operator==(EventParticipant const&, EventParticipant const&) = default;
};

// An event as the store lists it. Every part but the times may be missing.
struct StoredEvent {
    std::optional<std::string> identifier;
    std::optional<std::string> title;
    Date startDate;
    Date endDate;
    bool isAllDay = false;
    std::optional<EventParticipant> organizer;
    std::optional<std::vector<EventParticipant>> attendees;

    friend bool operator==(StoredEvent const&, StoredEvent const&) = default;
};

// A save the store refused.
class CalendarSaveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The calendar store: its authorization, the request for full access, the default calendar for new events and the
// saving of one event. Main actor.
class EventStore {
public:
    virtual ~EventStore() = default;

    virtual AuthorizationStatus authorizationStatus() const = 0;
    // Asks the user for full access; whether it was granted.
    virtual Task<bool> requestFullAccess() = 0;
    // The identifier of the calendar new events go to, or none.
    virtual std::optional<std::string> defaultCalendarForNewEvents() const = 0;
    // Saves the event for this occurrence only. Throws CalendarSaveError.
    virtual void save(CalendarEvent const& event) = 0;
    // The events of every calendar that overlap [from, to] (start at or before `to`, end at or after `from`), by
    // start, then in the order they were added; an event whose end lies before its start is listed as it is.
    // Nothing without full access; never asks for it.
    virtual std::vector<StoredEvent> events(Date from, Date to) const = 0;
};

} // namespace lumora::calendar
