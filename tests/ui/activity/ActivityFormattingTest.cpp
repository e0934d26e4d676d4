/*
 * Checks the texts, orders and groupings that the activity page shows: durations, error titles,
 * day titles, times, applications and days. The fixture sets the interface language to French for
 * each test, while locale and time zone are passed in separately. Times are offsets from one fixed
 * midnight in Paris, so the results do not depend on the clock or zone of the machine.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/LocalizedCatalogStore.hpp"
#include "app/Transcript.hpp"
#include "ui/pages/activity/ActivityFormatting.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;

// 2024-07-01 00:00 in Paris (UTC+2), a Monday.
Date parisMidnight() { return Date(std::chrono::seconds(1719784800)); }

// The language override is shared state, so the destructor clears it again and later tests do not
// inherit French.
class ActivityFormatting : public ::testing::Test {
protected:
    ActivityFormatting() { LanguageOverrideBox::shared().setStored("fr"); }
    ~ActivityFormatting() override { LanguageOverrideBox::shared().setStored(std::nullopt); }
    ActivityCalendar const paris { "fr_FR", "Europe/Paris" };
};

struct DurationCase {
    char const* name;
    std::optional<std::int64_t> seconds;
    char const* expected;
};

// Adds the table parameter to the French fixture, because the expected units, such as "j" for a
// day, are French.
class DurationText : public ActivityFormatting, public ::testing::WithParamInterface<DurationCase> { };

TEST_P(DurationText, PicksTheUnitAndRoundsDown)
{
    EXPECT_EQ(insightsDurationText(GetParam().seconds), GetParam().expected);
}

// The rows sit on both sides of each unit change: 3599 s is still 59 min and 3600 s is 1 h. The
// "s" before the numbers only makes readable test names, which GoogleTest requires to be unique.
INSTANTIATE_TEST_SUITE_P(Table, DurationText,
    ::testing::Values(DurationCase { "none", std::nullopt, "—" }, DurationCase { "negative", -1, "—" },
        DurationCase { "zero", 0, "0 s" }, DurationCase { "s59", 59, "59 s" }, DurationCase { "s60", 60, "1 min" },
        DurationCase { "s119", 119, "1 min" }, DurationCase { "s3599", 3599, "59 min" },
        DurationCase { "s3600", 3600, "1 h" }, DurationCase { "s86399", 86399, "23 h" },
        DurationCase { "s86400", 86400, "1 j" }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(ActivityFormatting, ErrorTitlesMatchExactlyElseOther)
{
    EXPECT_EQ(errorDomainTitle("network"), "Réseau");
    EXPECT_EQ(errorDomainTitle("permission_microphone"), "Microphone");
    for (auto const* other : { "unknown", "Network", "" })
        EXPECT_EQ(errorDomainTitle(other), "Autre") << other;
}

TEST_F(ActivityFormatting, ErrorDomainsByCountThenRawValue)
{
    // Higher counts come first, and equal counts go by raw value: "insertion" stands before
    // "network" at 2, although it was given after it.
    auto const sorted = sortedErrorDomains({ { "network", 2 }, { "insertion", 2 }, { "permission_microphone", 1 },
        { "engine_install", 1 }, { "unknown", 5 } });
    std::vector<std::string> order;
    for (auto const& [raw, count] : sorted)
        order.push_back(raw);
    EXPECT_EQ(order,
        (std::vector<std::string> { "unknown", "insertion", "network", "engine_install", "permission_microphone" }));
}

TEST_F(ActivityFormatting, DayTitlesNameTodayAndYesterdayElseWriteTheDateOut)
{
    auto const now = parisMidnight() + 15h; // Monday 15:00
    EXPECT_EQ(historyDayTitle(parisMidnight(), now, paris), "Aujourd’hui");
    // Sunday 23:59 is only 15 hours and a minute before now, yet it is yesterday: calendar days
    // count, not spans of 24 hours.
    EXPECT_EQ(historyDayTitle(parisMidnight() - 1min, now, paris), "Hier");
    auto const before = historyDayTitle(parisMidnight() - 25h, now, paris); // Saturday 23:00
    EXPECT_NE(before.find("samedi"), std::string::npos) << before;
    EXPECT_LT(before.find("29"), before.find("juin")) << before;
    // Wednesday 3 July: a day in the future is written out like an older one.
    auto const future = historyDayTitle(parisMidnight() + 48h, now, paris);
    EXPECT_NE(future.find("mercredi"), std::string::npos) << future;

    // The written date follows the calendar's locale, the words the interface language.
    ActivityCalendar const newYork { "en_US", "America/New_York" };
    // Friday 00:00 in Paris is Thursday 27 June 18:00 in New York, so the title must use the
    // calendar's zone.
    auto const english = historyDayTitle(parisMidnight() - 72h, now, newYork);
    EXPECT_LT(english.find("Thursday"), english.find("June 27")) << english;
    EXPECT_EQ(historyDayTitle(now, now, newYork), "Aujourd’hui");
}

TEST_F(ActivityFormatting, TimesFollowTheLocale)
{
    EXPECT_EQ(historyTimeText(parisMidnight() + 14h + 5min, paris), "14:05");
    auto const english = historyTimeText(parisMidnight() + 14h + 5min, { "en_US", "Europe/Paris" });
    // rfind from position 0 can match only at the start, so "02:05" would fail. What stands
    // between the time and "PM" is left open.
    EXPECT_EQ(english.rfind("2:05", 0), 0U) << english;
    EXPECT_NE(english.find("PM"), std::string::npos) << english;
}

TEST_F(ActivityFormatting, ApplicationsGroupByIdentifierElseName)
{
    std::vector<ApplicationWordCount> const counts {
        { { "Notes", std::nullopt }, 3 },
        { { "Notes", std::nullopt }, 4 },
        { { "Mail", std::string("com.apple.mail") }, 5 },
        { { "Courrier", std::string("com.apple.mail") }, 6 },
        { { "Sans id", std::string("") }, 7 },
        { { "Autre sans id", std::string("") }, 8 },
        { { "", std::nullopt }, 9 },
    };
    // An identifier that is present but empty is used as the key, without falling back to the
    // name. Both such entries therefore join the one that has neither name nor identifier.
    auto const groups = groupWordCountsByApplication(counts);
    ASSERT_EQ(groups.size(), 3U); // "Notes", "com.apple.mail", "" (the empty identifiers, with the nameless one)
    EXPECT_EQ(groups.at("Notes").size(), 2U);
    // Within a group the input order is kept: "Mail" with 5, then "Courrier" with 6.
    EXPECT_EQ(groups.at("com.apple.mail").at(1).words, 6);
    EXPECT_EQ(groups.at("").size(), 3U);
}

TEST_F(ActivityFormatting, DaysSplitAtLocalMidnightNewestFirst)
{
    auto entry = [](Date date, std::string text) {
        Transcript t;
        t.date = date;
        t.text = std::move(text);
        return t;
    };
    std::vector<Transcript> const history {
        entry(parisMidnight() - 1min, "23:59"),
        entry(parisMidnight() + 1min, "00:01"),
        entry(parisMidnight() + 1h, "01:00"),
    };
    // The groups hold pointers into history, so that vector must outlive them and must not be
    // resized.
    std::vector<Transcript const*> all;
    for (auto const& t : history)
        all.push_back(&t);
    auto const groups = sortedDayGroups(groupTranscriptsByDay(all, "Europe/Paris"));
    ASSERT_EQ(groups.size(), 2U);
    EXPECT_GT(groups[0].day, groups[1].day);
    ASSERT_EQ(groups[0].items.size(), 2U);
    EXPECT_EQ(groups[0].items[0]->text, "01:00");
    EXPECT_EQ(groups[0].items[1]->text, "00:01");
    EXPECT_EQ(groups[1].items[0]->text, "23:59");
    // In UTC all three fall on one day.
    EXPECT_EQ(groupTranscriptsByDay(all, "UTC").size(), 1U);
}

TEST_F(ActivityFormatting, ApplicationChoicesByLocalizedNameIgnoringCase)
{
    std::vector<ApplicationChoice> choices { { "z", "zèbre" }, { "b", "Écho" }, { "a", "alpha" }, { "c", "ALPHA" } };
    // "alpha" and "ALPHA" tie and come out in the order they went in. "Écho" sorts under E, where
    // a comparison of bytes would put it after "zèbre".
    sortApplicationChoices(choices, "fr_FR");
    EXPECT_EQ(choices,
        (std::vector<ApplicationChoice> { { "a", "alpha" }, { "c", "ALPHA" }, { "b", "Écho" }, { "z", "zèbre" } }));
}

} // namespace
} // namespace lumora
