#include "platform/text/DateFormats.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/text/LocalizedDateFormatter.hpp"
#include "platform/text/TextError.hpp"

namespace lumora::text {
namespace {

using namespace std::chrono_literals;

Date unix(std::int64_t seconds, std::chrono::nanoseconds fraction = 0ns)
{
    return Date(std::chrono::seconds(seconds)) + fraction;
}

TEST(DateFormats, ParsesInternetDateTimes)
{
    struct Case {
        char const* text;
        Date expected;
    };
    std::vector<Case> const cases {
        { "2024-05-01T12:34:56Z", unix(1714566896) },
        { "2024-05-01T12:34:56.789Z", unix(1714566896, 789ms) },
        { "2024-05-01T12:34:56.123456789Z", unix(1714566896, 123456789ns) },
        { "2024-05-01T12:34:56.1234567891Z", unix(1714566896, 123456789ns) },
        { "2024-05-01T14:34:56+02:00", unix(1714566896) },
        { "2024-05-01T07:04:56.5-05:30", unix(1714566896, 500ms) },
        { "2024-02-29T00:00:00Z", unix(1709164800) },
        { "2001-01-01T00:00:00Z", unix(978307200) },
        { "1969-12-31T23:59:59.25Z", unix(-1, 250ms) },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseISO8601(c.text), c.expected);
    }
}

TEST(DateFormats, RefusesAnythingElse)
{
    for (auto const* text : {
             "", "2024-05-01", "2024-05-01T12:34:56", "2024-05-01 12:34:56Z", "2024-05-01t12:34:56Z",
             "2024-5-01T12:34:56Z", "2024-05-01T12:34Z", "2024-13-01T00:00:00Z", "2023-02-29T00:00:00Z",
             "2024-05-01T24:00:00Z", "2024-05-01T12:60:00Z", "2024-05-01T12:34:60Z", "2024-05-01T12:34:56.Z",
             "2024-05-01T12:34:56+0200", "2024-05-01T12:34:56+02", "2024-05-01T12:34:56+24:00", "2024-05-01T12:34:56Z ",
             " 2024-05-01T12:34:56Z", "2024-05-01T12:34:56ZZ",
             "0001-01-01T00:00:00Z", // before what a Date holds
             "9999-12-31T23:59:59Z", // after it
         }) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parseISO8601(text), std::nullopt);
    }
}

TEST(DateFormats, FormatsInUtcWithOrWithoutMilliseconds)
{
    auto const date = unix(1714566896, 789999us);
    EXPECT_EQ(formatISO8601(date), "2024-05-01T12:34:56Z");
    EXPECT_EQ(formatISO8601(date, true), "2024-05-01T12:34:56.789Z");
    EXPECT_EQ(formatISO8601(unix(-1, 250ms), true), "1969-12-31T23:59:59.250Z");
    EXPECT_EQ(parseISO8601(formatISO8601(date, true)), unix(1714566896, 789ms));
}

TEST(DateFormats, ReferenceDateSecondsRoundTrip)
{
    EXPECT_EQ(secondsSinceReferenceDate(unix(978307200)), 0.0);
    EXPECT_EQ(secondsSinceReferenceDate(unix(978307201, 500ms)), 1.5);
    EXPECT_EQ(secondsSinceReferenceDate(unix(978307198, 750ms)), -1.25);
    EXPECT_EQ(dateFromReferenceSeconds(-1.25), unix(978307198, 750ms));
    EXPECT_EQ(dateFromReferenceSeconds(736270096.75), unix(1714577296, 750ms));

    for (double const seconds : { 736270096.789, -3.0e8 + 0.123456, 0.000001 }) {
        SCOPED_TRACE(seconds);
        auto const date = dateFromReferenceSeconds(seconds);
        ASSERT_TRUE(date);
        EXPECT_DOUBLE_EQ(secondsSinceReferenceDate(*date), seconds);
    }
}

TEST(DateFormats, ReferenceSecondsOutsideADateGiveNothing)
{
    for (double const seconds : { std::nan(""), std::numeric_limits<double>::infinity(),
             -std::numeric_limits<double>::infinity(), 1e300, -1e13, 1e13 }) {
        SCOPED_TRACE(seconds);
        EXPECT_EQ(dateFromReferenceSeconds(seconds), std::nullopt);
    }
}

TEST(DateFormats, FixedPatternsInTheGivenTimeZone)
{
    auto const summerNight = unix(1719873005); // 2024-07-01T22:30:05Z, Paris is UTC+2
    auto const winterNoon = unix(1705320000); // 2024-01-15T12:00:00Z, Paris is UTC+1
    struct Case {
        Date date;
        char const* pattern;
        char const* zone;
        char const* expected;
    };
    std::vector<Case> const cases {
        { summerNight, "yyyyMMdd-HHmmss", "UTC", "20240701-223005" },
        { summerNight, "yyyyMMdd-HHmmss", "Europe/Paris", "20240702-003005" },
        { summerNight, "yyyy-MM-dd", "UTC", "2024-07-01" },
        { summerNight, "yyyy-MM-dd", "Europe/Paris", "2024-07-02" },
        { winterNoon, "HH:mm", "Europe/Paris", "13:00" },
        { winterNoon, "HH:mm", "UTC", "12:00" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " " + c.zone);
        EXPECT_EQ(formatLocal(c.date, c.pattern, c.zone), c.expected);
    }
}

TEST(DateFormats, UnknownTimeZoneIsAnError)
{
    try {
        formatLocal(unix(0), "yyyy-MM-dd", "Mars/Olympus_Mons");
        FAIL() << "expected TextError";
    } catch (TextError const& error) {
        EXPECT_EQ(error.kind(), TextError::Kind::unknownTimeZone);
        EXPECT_EQ(error.value(), "Mars/Olympus_Mons");
    }
    EXPECT_THROW(LocalizedDateFormatter::create("fr_FR", DateStyle::shortStyle, DateStyle::none, "Nowhere"), TextError);
    EXPECT_NO_THROW(formatLocal(unix(0), "yyyy", currentTimeZoneId()));
}

// Pages ask for the machine's zone on every render: a change of TZ while running is seen at the next question.
TEST(DateFormats, TheMachinesZoneFollowsTZWhileRunning)
{
    std::optional<std::string> const before
        = std::getenv("TZ") ? std::optional<std::string>(std::getenv("TZ")) : std::nullopt;
    auto const machineZone = currentTimeZoneId();
    for (char const* zone : { "Europe/Paris", "Asia/Tokyo", "Europe/Paris" }) {
        ::setenv("TZ", zone, 1);
        EXPECT_EQ(currentTimeZoneId(), zone);
    }
    if (before) {
        ::setenv("TZ", before->c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    EXPECT_EQ(currentTimeZoneId(), machineZone);
}

TEST(DateFormats, LocalizedStylesInFrench)
{
    auto const summerNight = unix(1719873005); // 2024-07-01T22:30:05Z
    auto const shortBoth
        = LocalizedDateFormatter::create("fr_FR", DateStyle::shortStyle, DateStyle::shortStyle, "Europe/Paris");
    EXPECT_EQ(shortBoth.format(summerNight), "02/07/2024 00:30");

    auto const mediumDate = LocalizedDateFormatter::create("fr_FR", DateStyle::mediumStyle, DateStyle::none, "UTC");
    EXPECT_EQ(mediumDate.format(summerNight), "1 juil. 2024");

    auto const nothing = LocalizedDateFormatter::create("fr_FR", DateStyle::none, DateStyle::none, "UTC");
    EXPECT_EQ(nothing.format(summerNight), "");
}

// Checked by structure: the fields each locale must show, and the order it puts them in.
TEST(DateFormats, SkeletonsFollowTheLocaleArrangement)
{
    auto const summerNight = unix(1719873005); // Monday 2024-07-01T22:30:05Z
    auto const frenchDay = LocalizedDateFormatter::createFromSkeleton("fr_FR", "EEEEdMMMMy", "UTC").format(summerNight);
    EXPECT_LT(frenchDay.find("lundi"), frenchDay.find("1 juillet"));
    EXPECT_NE(frenchDay.find("2024"), std::string::npos);
    auto const englishDay
        = LocalizedDateFormatter::createFromSkeleton("en_US", "EEEEdMMMMy", "UTC").format(summerNight);
    EXPECT_LT(englishDay.find("Monday"), englishDay.find("July 1"));

    auto const frenchTime
        = LocalizedDateFormatter::createFromSkeleton("fr_FR", "jmm", "Europe/Paris").format(summerNight);
    EXPECT_EQ(frenchTime, "00:30");
    auto const englishTime = LocalizedDateFormatter::createFromSkeleton("en_US", "jmm", "UTC").format(summerNight);
    EXPECT_EQ(englishTime.rfind("10:30", 0), 0U) << englishTime;
    EXPECT_NE(englishTime.find("PM"), std::string::npos) << englishTime;

    EXPECT_THROW(LocalizedDateFormatter::createFromSkeleton("fr_FR", "jmm", "Nowhere"), TextError);
}

} // namespace
} // namespace lumora::text
