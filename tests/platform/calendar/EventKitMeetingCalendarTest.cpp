/*
 * Checks that creating a meeting asks for calendar access when needed, saves a one-hour event in
 * the default calendar, and reports failure as false. A ScriptedEventStore plays the system
 * calendar: each test sets its status, answers and failures, runs createEvent to its end with
 * syncWait, then reads back what the store recorded. A ManualClock fixes the start time, so dates
 * can be compared exactly. The last test shares one store between the calendar and a page, and
 * checks that saved events appear there.
 */
#include "platform/calendar/EventKitMeetingCalendar.hpp"
#include "platform/calendar/ScriptedEventStore.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/calendar/CalendarEventsView.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "runtime/SyncWait.hpp"

namespace lumora::calendar {
namespace {

// 1 June 2025, 09:00. Event times are derived from this instant, since the manual clock moves only
// when a test advances it.
Date start() { return std::chrono::sys_days { std::chrono::year { 2025 } / 6 / 1 } + std::chrono::hours { 9 }; }

TEST(EventKitMeetingCalendar, AuthorizationDecidesWhetherToAsk)
{
    struct Case {
        char const* name;
        AuthorizationStatus status;
        bool requestGrants;
        bool created;
        int requests;
    };
    // Full access is the one status that skips the request. The others ask exactly once, even
    // after a denial, and the answer then decides whether an event is created.
    std::vector<Case> const cases {
        { "full access", AuthorizationStatus::fullAccess, false, true, 0 },
        { "not determined, granted", AuthorizationStatus::notDetermined, true, true, 1 },
        { "not determined, refused", AuthorizationStatus::notDetermined, false, false, 1 },
        { "write only asks again", AuthorizationStatus::writeOnly, true, true, 1 },
        { "denied, refused", AuthorizationStatus::denied, false, false, 1 },
        { "restricted, refused", AuthorizationStatus::restricted, false, false, 1 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const store = std::make_shared<ScriptedEventStore>();
        store->setAuthorizationStatus(c.status);
        store->setRequestAnswer(c.requestGrants);
        ManualClock clock(start());
        EventKitMeetingCalendar calendar(store, clock);
        EXPECT_EQ(syncWait(calendar.createEvent("Réunion", "Notes")), c.created);
        EXPECT_EQ(store->accessRequests(), c.requests);
        EXPECT_EQ(store->createdEvents().size(), c.created ? 1u : 0u);
    }
}

TEST(EventKitMeetingCalendar, OneHourEventInTheDefaultCalendar)
{
    auto const store = std::make_shared<ScriptedEventStore>();
    store->setAuthorizationStatus(AuthorizationStatus::fullAccess);
    store->setDefaultCalendar("Travail");
    ManualClock clock(start());
    EventKitMeetingCalendar calendar(store, clock);
    ASSERT_TRUE(syncWait(calendar.createEvent("Réunion équipe", "Ordre du jour")));
    // The event starts at the clock's time and ends one hour later, 09:00 to 10:00, and carries
    // the name of the store's default calendar.
    EXPECT_EQ(store->createdEvents(),
        (std::vector<CalendarEvent> {
            { "Réunion équipe", "Ordre du jour", start(), start() + std::chrono::hours(1), "Travail" } }));
}

TEST(EventKitMeetingCalendar, NoDefaultCalendarOrAFailingSaveCreatesNothing)
{
    ManualClock clock(start());
    auto const withoutCalendar = std::make_shared<ScriptedEventStore>();
    withoutCalendar->setAuthorizationStatus(AuthorizationStatus::fullAccess);
    // Access is full here, so the refusal can only come from the missing calendar.
    withoutCalendar->setDefaultCalendar(std::nullopt);
    // The temporary calendar lives until the end of the full expression, so it is still there
    // while syncWait drives the task.
    EXPECT_FALSE(syncWait(EventKitMeetingCalendar(withoutCalendar, clock).createEvent("a", "")));

    auto const failing = std::make_shared<ScriptedEventStore>();
    failing->setAuthorizationStatus(AuthorizationStatus::fullAccess);
    failing->setSaveFails(true);
    EXPECT_FALSE(syncWait(EventKitMeetingCalendar(failing, clock).createEvent("a", "")));
    EXPECT_TRUE(failing->createdEvents().empty());
}

TEST(CalendarEventsView, ThePageShowsEachSavedEventNewestFirst)
{
    auto const store = std::make_shared<ScriptedEventStore>();
    store->setAuthorizationStatus(AuthorizationStatus::fullAccess);
    // The view holds a plain pointer to the store. The store is declared before the graph and
    // therefore outlives it.
    ui::ViewGraph graph(CalendarEventsView { store.get(), "UTC" });
    ui::Inspector page(graph);
    EXPECT_TRUE(page.hasText("Aucun événement créé."));

    ManualClock clock(start());
    EventKitMeetingCalendar calendar(store, clock);
    ASSERT_TRUE(syncWait(calendar.createEvent("Réunion équipe", "Ordre du jour")));
    // The second event then starts at 11:00, which gives the two rows different times to be
    // ordered by.
    clock.advance(std::chrono::hours(2));
    ASSERT_TRUE(syncWait(calendar.createEvent("Appeler Ana", "")));
    // The third event fails to save and must leave no row behind.
    store->setSaveFails(true);
    EXPECT_FALSE(syncWait(calendar.createEvent("Refusé", "")));

    EXPECT_FALSE(page.hasText("Aucun événement créé."));
    EXPECT_EQ(
        page.byId("calendar-event-0").text(), "Réunion équipe 1 juin 2025, 09:00 – 10:00 · Calendrier Ordre du jour");
    // This event has empty notes, so its text ends after the calendar name.
    EXPECT_EQ(page.byId("calendar-event-1").text(), "Appeler Ana 1 juin 2025, 11:00 – 12:00 · Calendrier");
    // The ids count in order of creation while the layout runs newest first, so event 1 must lie
    // above event 0.
    EXPECT_LT(page.byId("calendar-event-1").frame().y, page.byId("calendar-event-0").frame().y);
    EXPECT_FALSE(page.hasText("Refusé"));
}

} // namespace
} // namespace lumora::calendar
