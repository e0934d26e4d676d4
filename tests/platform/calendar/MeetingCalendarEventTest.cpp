/*
 * Checks the path from stored calendar events to the one meeting that is suggested. Conversion
 * turns a StoredEvent into a MeetingCalendarEvent with cleaned attendee names and an identifier.
 * The suggestion then picks from a list by time alone, breaking ties by start, id and list order.
 * The last test reads events through EventKitMeetingCalendar, which lists nothing until access is
 * granted. Times are offsets from one fixed instant, so the edges of the window can be hit
 * exactly.
 */
#include "platform/calendar/MeetingCalendarEvent.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/calendar/EventKitMeetingCalendar.hpp"
#include "platform/calendar/ScriptedEventStore.hpp"
#include "platform/text/UUID.hpp"
#include "runtime/SyncWait.hpp"

namespace lumora::calendar {
namespace {

Date now() { return std::chrono::sys_days { std::chrono::year { 2025 } / 6 / 2 } + std::chrono::hours { 10 }; }
// Fractions are allowed so that the table can name single seconds: -15.0 - 1.0 / 60 minutes is 901
// seconds before now.
Date minutesFromNow(double minutes)
{
    return now() + std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(minutes * 60));
}

// Title and attendees stay empty, so a row can only be decided by its times, the all-day flag, the
// id or the list order.
MeetingCalendarEvent suggested(std::string id, double startMinutes, double endMinutes, bool allDay = false)
{
    return { std::move(id), "", minutesFromNow(startMinutes), minutesFromNow(endMinutes), allDay, {} };
}

TEST(MeetingCalendarSuggestion, TheEventUnderWayOrNearestWins)
{
    struct Row {
        char const* name;
        std::vector<MeetingCalendarEvent> events;
        std::optional<std::string> chosen;
    };
    // An event under way comes first; otherwise the smaller gap to now wins, so one that ended 5
    // minutes ago beats one starting in 10. The 900 s window includes both edges: a gap of 900 s
    // is offered and one of 901 s is not.
    Row const rows[] = {
        { "under way beats one in 5 minutes", { suggested("soon", 5, 30), suggested("now", -10, 20) }, "now" },
        { "ended 5 minutes ago beats one in 10", { suggested("later", 10, 40), suggested("ended", -30, -5) }, "ended" },
        { "two under way: the earlier start", { suggested("b", -5, 30), suggested("a", -20, 5) }, "a" },
        { "same start: the smaller id", { suggested("B", -5, 30), suggested("A", -5, 10) }, "A" },
        { "complete tie: list order", { suggested("same", -5, 30), suggested("same", -5, 30) }, "same" },
        { "ends exactly 900 s before", { suggested("edge", -30, -15) }, "edge" },
        { "starts exactly 900 s after", { suggested("edge", 15, 30) }, "edge" },
        { "one second past the window", { suggested("out", -30, -15.0 - 1.0 / 60) }, std::nullopt },
        { "all-day under way is never offered", { suggested("day", -600, 600, true) }, std::nullopt },
        { "reversed is never offered", { suggested("reversed", 10, -10) }, std::nullopt },
        { "nothing", {}, std::nullopt },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        auto const chosen = MeetingCalendarEvent::suggestion(row.events, now(), 900);
        EXPECT_EQ(chosen ? std::optional(chosen->id) : std::nullopt, row.chosen);
    }
    // The table compares ids, which cannot tell two equal ones apart. Here the titles differ, so
    // the test sees that the first in the list was taken.
    auto const first = suggested("same", -5, 30);
    auto second = first;
    second.title = "second";
    EXPECT_EQ(MeetingCalendarEvent::suggestion({ first, second }, now(), 900), first);
}

TEST(MeetingCalendarConversion, NamesComeOrganizerFirstTrimmedAndOnce)
{
    // The organizer gives "Ana". Of the attendees, " \tLéo\n" is trimmed to "Léo", the second
    // "Ana" and second "Léo" are duplicates, the missing and the blank name are dropped, and "Zoé"
    // is added last.
    StoredEvent const event { "E1", std::nullopt, minutesFromNow(0), minutesFromNow(30), false,
        EventParticipant { "Ana" },
        std::vector<EventParticipant> { { " \tLéo\n" }, { "Ana" }, { std::nullopt }, { "Léo" }, { "  " }, { "Zoé" } } };
    auto const converted = MeetingCalendarEvent::from(event);
    EXPECT_EQ(converted.attendeeNames, (std::vector<std::string> { "Ana", "Léo", "Zoé" }));
    EXPECT_EQ(converted.title, "");
    EXPECT_EQ(converted.id, "E1");

    StoredEvent const anonymous { std::nullopt, "Point", now(), now(), false, std::nullopt, std::nullopt };
    // Without a stored identifier each conversion makes a new one, so such an id cannot be used to
    // recognise the event at a later reading.
    auto const once = MeetingCalendarEvent::from(anonymous).id;
    auto const twice = MeetingCalendarEvent::from(anonymous).id;
    EXPECT_NE(once, twice) << "a fresh identifier at each reading";
    ASSERT_TRUE(UUID::parse(once));
    // Parsing and printing again gives the same text only if it was already in canonical form.
    EXPECT_EQ(UUID::parse(once)->uuidString(), once) << "upper-case canonical form";
}

TEST(MeetingCalendarSource, EventsNeedFullAccessAndAFailedRequestIsARefusal)
{
    auto const store = std::make_shared<ScriptedEventStore>();
    // The event runs from 5 minutes ago to 25 minutes ahead, inside the range asked for, so the
    // empty lists below are due to access.
    store->addEvent({ "E1", "Revue", minutesFromNow(-5), minutesFromNow(25), false, std::nullopt, std::nullopt });
    ManualClock clock(now());
    EventKitMeetingCalendar calendar(store, clock);
    EXPECT_TRUE(calendar.events(minutesFromNow(-15), minutesFromNow(15)).empty());
    EXPECT_EQ(store->accessRequests(), 0) << "reading never prompts";

    // A request that fails and one that is refused both come back as false, not as an exception,
    // and neither stops the later request from succeeding.
    store->setRequestFails(true);
    EXPECT_FALSE(syncWait(calendar.requestAccess()));
    store->setRequestFails(false);
    store->setRequestAnswer(false);
    EXPECT_FALSE(syncWait(calendar.requestAccess()));
    EXPECT_TRUE(calendar.events(minutesFromNow(-15), minutesFromNow(15)).empty());
    store->setRequestAnswer(true);
    EXPECT_TRUE(syncWait(calendar.requestAccess()));
    auto const events = calendar.events(minutesFromNow(-15), minutesFromNow(15));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].title, "Revue");
}

} // namespace
} // namespace lumora::calendar
