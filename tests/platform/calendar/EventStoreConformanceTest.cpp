/*
 * States the rules that an EventStore must keep, as tests that run once for each registered store.
 * A StoreFactory builds a fresh store that will grant or refuse access, together with a function
 * that puts events into it. The tests then use the EventStore interface alone: ask for access,
 * list a range, save an event. Access has to be requested before events are listed, because a
 * store that would grant it still lists nothing until asked.
 */
#include "platform/calendar/EventStore.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/calendar/ScriptedEventStore.hpp"
#include "runtime/SyncWait.hpp"

namespace lumora::calendar {
namespace {

// What the suite needs of a store beyond its interface: one granted or refused, and events put in its calendars.
struct StoreUnderTest {
    std::shared_ptr<EventStore> store;
    // Puts an event in the store without going through access or save, so that a refused store can
    // hold events too.
    std::function<void(StoredEvent)> addEvent;
};

struct StoreFactory {
    std::string name;
    // The flag is the answer a later request will get, not access already held.
    std::function<StoreUnderTest(bool grants)> make;
};

// Minutes are counted from 09:00 on 2 June 2025 and may be negative: at(-15) is 08:45.
Date at(int minutes)
{
    return std::chrono::sys_days { std::chrono::year { 2025 } / 6 / 2 } + std::chrono::hours { 9 }
    + std::chrono::minutes { minutes };
}

StoredEvent event(std::string id, int startMinute, int endMinute)
{
    return { std::move(id), "Réunion " + std::to_string(startMinute), at(startMinute), at(endMinute), false,
        std::nullopt, std::nullopt };
}

// An event without an identifier is shown as "?", so that its place in the order can still be
// compared.
std::vector<std::string> identifiers(std::vector<StoredEvent> const& events)
{
    std::vector<std::string> ids;
    for (auto const& listed : events) {
        ids.push_back(listed.identifier.value_or("?"));
    }
    return ids;
}

class EventStoreConformance : public ::testing::TestWithParam<StoreFactory> { };

TEST_P(EventStoreConformance, NothingIsListedWithoutFullAccessAndReadingNeverAsks)
{
    auto refused = GetParam().make(false);
    // With an event inside the range, an empty list shows that access is missing and not that the
    // store is empty.
    refused.addEvent(event("a", 0, 30));
    EXPECT_TRUE(refused.store->events(at(-60), at(60)).empty());
    EXPECT_NE(refused.store->authorizationStatus(), AuthorizationStatus::fullAccess) << "reading asked for access";
    EXPECT_FALSE(syncWait(refused.store->requestFullAccess()));
    EXPECT_TRUE(refused.store->events(at(-60), at(60)).empty());

    auto granted = GetParam().make(true);
    granted.addEvent(event("a", 0, 30));
    EXPECT_TRUE(granted.store->events(at(-60), at(60)).empty()) << "not asked yet";
    EXPECT_TRUE(syncWait(granted.store->requestFullAccess()));
    EXPECT_EQ(granted.store->authorizationStatus(), AuthorizationStatus::fullAccess);
    EXPECT_EQ(identifiers(granted.store->events(at(-60), at(60))), std::vector<std::string> { "a" });
}

TEST_P(EventStoreConformance, TheEventsOverlappingTheRangeComeByStartWithEveryPart)
{
    auto subject = GetParam().make(true);
    ASSERT_TRUE(syncWait(subject.store->requestFullAccess()));
    // The spaces, the line break and the missing name are deliberate: a store must hand names back
    // untrimmed and keep nameless attendees.
    StoredEvent full { "full", "Revue", at(20), at(50), false, EventParticipant { "  Ana " },
        std::vector<EventParticipant> { { "Ana" }, { std::nullopt }, { "Léo\n" } } };
    StoredEvent bare { std::nullopt, std::nullopt, at(5), at(10), true, std::nullopt, std::nullopt };
    for (auto const& added :
        { event("before", -60, -16), event("touches start", -30, -15), full, event("same start, later", 20, 25), bare,
            event("reversed", 30, 10), event("touches end", 45, 90), event("after", 46, 90) }) {
        subject.addEvent(added);
    }
    // Both ends of the range are inclusive. "touches start" ends at -15 and "touches end" starts
    // at 45, so both are listed, while "before" ends at -16 and "after" starts at 46. The starts
    // then run -30, 5, 20, 20, 30, 45; of the two at 20, "full" comes first although it ends
    // later.
    auto const listed = subject.store->events(at(-15), at(45));
    EXPECT_EQ(identifiers(listed),
        (std::vector<std::string> { "touches start", "?", "full", "same start, later", "reversed", "touches end" }));
    // The check above sees identifiers only; finding the whole value proves that the other fields
    // survived too.
    auto const found = std::find(listed.begin(), listed.end(), full);
    EXPECT_NE(found, listed.end()) << "organizer, attendees and names come back as they were";
    EXPECT_NE(std::find(listed.begin(), listed.end(), bare), listed.end()) << "missing parts stay missing";
}

TEST_P(EventStoreConformance, ASavedEventIsListedInItsRange)
{
    auto subject = GetParam().make(true);
    ASSERT_TRUE(syncWait(subject.store->requestFullAccess()));
    subject.store->save({ "Point", "Notes", at(0), at(60), "Travail" });
    // A range of zero length still finds an event that is under way at that instant.
    auto const listed = subject.store->events(at(30), at(30));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].title, "Point");
    EXPECT_EQ(listed[0].startDate, at(0));
    EXPECT_EQ(listed[0].endDate, at(60));
    // The saved value had no identifier, so the store must have given it one.
    EXPECT_TRUE(listed[0].identifier);
    EXPECT_TRUE(subject.store->events(at(61), at(90)).empty());
}

// To hold another store to the same rules, add its StoreFactory here. The name becomes part of the
// test name, so it must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Stores, EventStoreConformance,
    ::testing::Values(StoreFactory { "scripted",
        [](bool grants) {
            auto store = std::make_shared<ScriptedEventStore>();
            store->setRequestAnswer(grants);
            // The function keeps its own shared pointer, so it adds to the very store under test
            // and keeps it alive.
            return StoreUnderTest { store, [store](StoredEvent added) { store->addEvent(std::move(added)); } };
        } }),
    [](auto const& info) { return info.param.name; });

} // namespace
} // namespace lumora::calendar
