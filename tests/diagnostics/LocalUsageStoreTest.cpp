#include "diagnostics/LocalUsageStore.hpp"

#include "diagnostics/LocalUsageErrorCategory.hpp"

#include "platform/defaults/InMemoryUserDefaults.hpp"
#include "platform/json/JsonDocument.hpp"
#include "platform/text/DateFormats.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace lumora::test {
namespace {

using Kind = LocalUsageEvent::Kind;
using namespace std::chrono_literals;

Date const start = std::chrono::sys_days { std::chrono::year { 2025 } / 3 / 3 } + 9h;

class LocalUsageStoreTest : public testing::Test {
protected:
    // `count` dictation events, one second apart, oldest first.
    std::vector<LocalUsageEvent> events(std::size_t count)
    {
        std::vector<LocalUsageEvent> list;
        for (std::size_t index = 0; index < count; ++index) {
            list.push_back(LocalUsageEvent::make(Kind::dictationFinished, start + std::chrono::seconds(index)));
        }
        return list;
    }

    void storeText(std::string const& text)
    {
        defaults.set(store.key(), DefaultsValue::Data(text.begin(), text.end()));
    }

    InMemoryUserDefaults defaults;
    LocalUsageStore store { defaults };
};

TEST_F(LocalUsageStoreTest, AppendKeepsTheNewestTwoThousandInOrder)
{
    struct Case {
        std::size_t stored;
        std::size_t expected;
    };
    for (auto const c : { Case { 0, 1 }, Case { 1999, 2000 }, Case { 2000, 2000 }, Case { 2500, 2000 } }) {
        auto const before = events(c.stored);
        store.saveEvents(before);
        auto const added = LocalUsageEvent::make(Kind::error, start + 1h, "network");
        store.append(added);

        auto const after = store.loadEvents();
        ASSERT_EQ(after.size(), c.expected) << c.stored;
        EXPECT_EQ(after.back(), added) << c.stored;
        if (c.stored > 0) {
            // The oldest ones go; the rest keep their order.
            EXPECT_EQ(after.front(), before[c.stored + 1 - c.expected]) << c.stored;
        }
    }
}

TEST_F(LocalUsageStoreTest, AnAppendBuildsOnWhatIsStoredWhoeverWroteIt)
{
    std::vector<LocalUsageEvent> made;
    for (int minute = 0; minute <= 8; ++minute) {
        made.push_back(LocalUsageEvent::make(Kind::dictationFinished, start + std::chrono::minutes(minute), "pasted"));
    }
    auto const event = [&made](int minute) { return made[static_cast<std::size_t>(minute)]; };
    LocalUsageStore const other = store; // another writer of the same log
    store.append(event(1));
    store.append(event(2));
    other.append(event(3));
    store.append(event(4));
    EXPECT_EQ(store.loadEvents(), (std::vector { event(1), event(2), event(3), event(4) }));

    store.saveEvents({ event(5) });
    store.append(event(6));
    EXPECT_EQ(store.loadEvents(), (std::vector { event(5), event(6) }));

    defaults.remove(store.key());
    store.append(event(7));
    EXPECT_EQ(store.loadEvents(), (std::vector { event(7) }));

    storeText("[{\"kind\":\"inconnu\"}]");
    store.append(event(8));
    EXPECT_EQ(store.loadEvents(), (std::vector { event(8) })) << "an unreadable log is replaced, as by a full write";

    // Byte for byte what writing the whole list gives.
    auto const appended = defaults.dataForKey(store.key());
    store.saveEvents(store.loadEvents());
    EXPECT_EQ(defaults.dataForKey(store.key()), appended);
}

TEST_F(LocalUsageStoreTest, MilestonesAreRecordedOncePerKindAndOutcome)
{
    for (int launch = 0; launch < 3; ++launch) {
        store.recordOnce(Kind::installation, std::nullopt, start);
    }
    store.recordOnce(Kind::permissionsGranted, "accessibility", start);
    store.recordOnce(Kind::permissionsGranted, "microphone", start + 1s);
    store.recordOnce(Kind::permissionsGranted, "microphone", start + 2s);
    store.recordOnce(Kind::onboardingStep, "localModel.reached", start);
    store.recordOnce(Kind::onboardingStep, "localModel.completed", start);
    store.recordOnce(Kind::onboardingStep, "localModel.reached", start + 3s);
    // An outcome is not the same milestone as none.
    store.recordOnce(Kind::installation, "", start);

    std::vector<std::pair<Kind, std::optional<std::string>>> recorded;
    for (auto const& event : store.loadEvents()) {
        recorded.emplace_back(event.kind, event.outcome);
        EXPECT_FALSE(event.language || event.provider || event.durationMilliseconds);
    }
    EXPECT_EQ(recorded,
        (std::vector<std::pair<Kind, std::optional<std::string>>> { { Kind::installation, std::nullopt },
            { Kind::permissionsGranted, "accessibility" }, { Kind::permissionsGranted, "microphone" },
            { Kind::onboardingStep, "localModel.reached" }, { Kind::onboardingStep, "localModel.completed" },
            { Kind::installation, "" } }));
}

TEST_F(LocalUsageStoreTest, StoredFormUsesFieldNamesReferenceSecondsAndLeavesAbsentFieldsOut)
{
    auto event = LocalUsageEvent::make(Kind::dictationFinished, start + 500ms, "not_inserted");
    event.durationMilliseconds = 4000;
    event.provider = "localParakeet";
    store.saveEvents({ event });

    auto const data = *defaults.dataForKey(store.key());
    auto const stored = json::parseJson(std::string(data.begin(), data.end()));
    ASSERT_TRUE(stored.is_array());
    auto const& object = stored.at(0);
    EXPECT_EQ(object.size(), 6u);
    EXPECT_EQ(object["id"], event.id.uuidString());
    EXPECT_EQ(object["kind"], "dictationFinished");
    EXPECT_DOUBLE_EQ(object["date"].get<double>(), text::secondsSinceReferenceDate(start) + 0.5);
    EXPECT_EQ(object["durationMilliseconds"], 4000);
    EXPECT_FALSE(object.contains("language"));
    EXPECT_EQ(store.loadEvents(), std::vector { event });
}

TEST_F(LocalUsageStoreTest, ReadingIsAllOrNothing)
{
    auto const id = UUID::random().uuidString();
    struct Case {
        char const* name;
        std::string stored;
        std::size_t expected;
    };
    auto const event = [&](std::string const& fields) {
        return R"({"id":")" + id + R"(","kind":"insertion","date":762685200.25)" + fields + "}";
    };
    Case const cases[] {
        { "outcome missing", "[" + event("") + "]", 1 },
        { "outcome null", "[" + event(R"(,"outcome":null,"language":null)") + "]", 1 },
        { "unknown kind among good events",
            "[" + event("") + R"(,{"id":")" + id + R"(","kind":"dictationPaused","date":1})" + "]", 0 },
        { "missing date", R"([{"id":")" + id + R"(","kind":"insertion"}])", 0 },
        { "wrong optional type", "[" + event(R"(,"durationMilliseconds":"long")") + "]", 0 },
        { "not JSON", "[{", 0 },
        { "not a list", "{}", 0 },
    };
    for (auto const& c : cases) {
        storeText(c.stored);
        auto const loaded = store.loadEvents();
        ASSERT_EQ(loaded.size(), c.expected) << c.name;
        if (c.expected == 1) {
            EXPECT_EQ(loaded[0].outcome, std::nullopt) << c.name;
            EXPECT_EQ(loaded[0].language, std::nullopt) << c.name;
        }
    }

    // A value of another type reads as nothing stored.
    defaults.set(store.key(), std::string("[]"));
    EXPECT_TRUE(store.loadEvents().empty());

    // The next write replaces an unreadable log with a list of the new event alone.
    storeText("[" + event("") + R"(,{"id":")" + id + R"(","kind":"dictationPaused","date":1}])");
    store.append(LocalUsageEvent::make(Kind::error, start, "insertion"));
    auto const replaced = store.loadEvents();
    ASSERT_EQ(replaced.size(), 1u);
    EXPECT_EQ(replaced[0].kind, Kind::error);
}

TEST_F(LocalUsageStoreTest, PruneKeepsEventsAtTheCutoff)
{
    auto const list = events(3);
    store.saveEvents(list);
    store.prune(list[1].date);
    EXPECT_EQ(store.loadEvents(), (std::vector { list[1], list[2] }));

    // Saved even when nothing goes: an unreadable value becomes an empty list.
    storeText("oops");
    store.prune(start);
    EXPECT_EQ(defaults.dataForKey(store.key()), (DefaultsValue::Data { '[', ']' }));
}

TEST(LocalUsageErrorCategoryTest, RawValuesMatchExactly)
{
    EXPECT_EQ(rawValue(LocalUsageErrorCategory::permissionAccessibility), "permission_accessibility");
    EXPECT_EQ(usageErrorCategoryFromRaw("engine_install"), LocalUsageErrorCategory::engineInstall);
    EXPECT_EQ(usageErrorCategoryFromRaw("Network"), std::nullopt);
    EXPECT_EQ(usageEventKindFromRaw("dictationstarted"), std::nullopt);
}

} // namespace
} // namespace lumora::test
