/*
 * Converts stored events to the form the meetings use and picks from a list the one to suggest at
 * a given moment. Missing parts are filled in during the conversion, so the selection can compare
 * times and ids without checking for absent values.
 */
#include "platform/calendar/MeetingCalendarEvent.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <tuple>

#include "platform/text/TextFolding.hpp"
#include "platform/text/UUID.hpp"

namespace lumora::calendar {
namespace {

// Organizer and attendees go through one trimming and duplicate check. The comparison is exact
// after trimming: "Ana " and "Ana" give one entry, "ana" another, and a blank name none.
std::vector<std::string> attendeeNamesOf(StoredEvent const& event)
{
    std::vector<EventParticipant const*> participants;
    if (event.organizer) {
        participants.push_back(&*event.organizer);
    }
    if (event.attendees) {
        for (auto const& attendee : *event.attendees) {
            participants.push_back(&attendee);
        }
    }
    std::vector<std::string> names;
    for (auto const* participant : participants) {
        if (!participant->name) {
            continue;
        }
        auto name = text::trimmingWhitespaceAndNewlines(*participant->name);
        if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) {
            names.push_back(std::move(name));
        }
    }
    return names;
}

double secondsBetween(Date a, Date b) { return std::abs(std::chrono::duration<double>(a - b).count()); }

} // namespace

MeetingCalendarEvent MeetingCalendarEvent::from(StoredEvent const& event)
{
    return { event.identifier.value_or(UUID::random().uuidString()), event.title.value_or(""), event.startDate,
        event.endDate, event.isAllDay, attendeeNamesOf(event) };
}

std::optional<MeetingCalendarEvent> MeetingCalendarEvent::suggestion(
    std::vector<MeetingCalendarEvent> const& among, Date now, double window)
{
    auto const reach = std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(window));
    MeetingCalendarEvent const* best = nullptr;
    double bestDistance = 0;
    for (auto const& event : among) {
        // With a window of 900 seconds at 10:00, an event starting at 10:15 or ended at 9:45 still
        // counts; one starting at 10:16 does not.
        if (event.isAllDay || event.endsAt < event.startsAt || event.startsAt > now + reach
            || event.endsAt < now - reach) {
            continue;
        }
        bool const underWay = event.startsAt <= now && event.endsAt >= now;
        // An event that ended 120 seconds ago gets 120 and beats one starting in 300 seconds; an
        // event under way gets 0.
        auto const distance
            = underWay ? 0.0 : std::min(secondsBetween(event.startsAt, now), secondsBetween(event.endsAt, now));
        // The comparison is strict, so a candidate equal in all three parts leaves the one found
        // first in place.
        if (!best || std::tie(distance, event.startsAt, event.id) < std::tie(bestDistance, best->startsAt, best->id)) {
            best = &event;
            bestDistance = distance;
        }
    }
    return best ? std::optional(*best) : std::nullopt;
}

} // namespace lumora::calendar
