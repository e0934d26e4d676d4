#include "diagnostics/LocalUsageSummary.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <random>

namespace lumora {
namespace {

using Kind = LocalUsageEvent::Kind;
using namespace std::chrono_literals;

Date const now = std::chrono::sys_days { std::chrono::year { 2025 } / 3 / 20 } + 12h;

LocalUsageEvent event(Kind kind, Date date, std::optional<std::string> outcome = std::nullopt)
{
    return LocalUsageEvent::make(kind, date, std::move(outcome));
}

LocalUsageSummary summarize(std::vector<LocalUsageEvent> const& events, std::string_view zone = "UTC")
{
    return LocalUsageSummary::summarize(events, now, zone);
}

TEST(LocalUsageSummaryTest, AnEmptyLogGivesZerosAndNothingElse) { EXPECT_EQ(summarize({}), LocalUsageSummary {}); }

TEST(LocalUsageSummaryTest, LatencyPercentilesTakeTheNearestRank)
{
    struct Case {
        char const* name;
        int count;
        std::int64_t p50;
        std::int64_t p95;
    };
    Case const cases[] { { "one value", 1, 1, 1 }, { "1 to 10", 10, 5, 10 }, { "20 values", 20, 10, 19 },
        { "21 values", 21, 11, 20 } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::int64_t> values(static_cast<std::size_t>(c.count));
        std::iota(values.begin(), values.end(), 1);
        std::shuffle(values.begin(), values.end(), std::mt19937 { 7 });
        std::vector<LocalUsageEvent> events;
        for (auto const value : values) {
            auto finished = event(Kind::dictationFinished, now);
            finished.firstResultMilliseconds = value;
            finished.finalResultMilliseconds = value * 100;
            events.push_back(finished);
        }
        // A dictation without timings counts as a dictation and takes no part in the percentiles.
        events.push_back(event(Kind::dictationFinished, now));
        auto const summary = summarize(events);
        EXPECT_EQ(summary.dictations, c.count + 1);
        EXPECT_EQ(summary.firstResultP50, c.p50);
        EXPECT_EQ(summary.firstResultP95, c.p95);
        EXPECT_EQ(summary.finalResultP50, c.p50 * 100);
        EXPECT_EQ(summary.finalResultP95, c.p95 * 100);
    }
}

TEST(LocalUsageSummaryTest, TextThatReachedTheFieldCountsAsASuccessfulInsertion)
{
    std::vector<LocalUsageEvent> events;
    for (auto const* outcome : { "pasted", "insertedViaAccessibility", "live_inserted", "failed",
             "copiedNeedsAccessibility", "copiedStaleTarget" }) {
        events.push_back(event(Kind::insertion, now, outcome));
    }
    events.push_back(event(Kind::insertion, now));
    auto const summary = summarize(events);
    EXPECT_EQ(summary.successfulInsertions, 3);
    EXPECT_EQ(summary.failedInsertions, 4);
    EXPECT_TRUE(summary.firstInsertionCompleted);
}

TEST(LocalUsageSummaryTest, TimeToFirstInsertionIsRoundedAndNeedsAnInstallationBeforeIt)
{
    auto const installed = now - 1h;
    struct Case {
        char const* name;
        std::vector<LocalUsageEvent> events;
        bool completed;
        std::optional<std::int64_t> seconds;
    };
    Case const cases[] {
        { "90.5 s after installing",
            { event(Kind::installation, installed), event(Kind::insertion, installed + 90500ms, "pasted"),
                event(Kind::insertion, installed + 10s, "failed") },
            true, 91 },
        { "through Accessibility",
            { event(Kind::insertion, installed + 30s, "insertedViaAccessibility"),
                event(Kind::installation, installed) },
            true, 30 },
        { "the earliest installation counts",
            { event(Kind::installation, installed + 1h), event(Kind::installation, installed),
                event(Kind::insertion, installed + 2h, "pasted") },
            true, 7200 },
        { "insertion before installation",
            { event(Kind::installation, installed), event(Kind::insertion, installed - 1s, "pasted") }, true,
            std::nullopt },
        { "no installation", { event(Kind::insertion, installed, "pasted") }, true, std::nullopt },
        { "only failures", { event(Kind::installation, installed), event(Kind::insertion, now, "failed") }, false,
            std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const summary = summarize(c.events);
        EXPECT_EQ(summary.firstInsertionCompleted, c.completed);
        EXPECT_EQ(summary.timeToFirstInsertionSeconds, c.seconds);
    }
}

TEST(LocalUsageSummaryTest, PermissionGrantsAreReadFromTheirOutcome)
{
    struct Case {
        char const* name;
        std::vector<std::optional<std::string>> outcomes;
        bool microphone;
        bool accessibility;
    };
    Case const cases[] {
        { "without outcome stands for the microphone", { std::nullopt }, true, false },
        { "accessibility alone", { "accessibility" }, false, true },
        { "both", { "microphone", "accessibility" }, true, true },
        { "another text", { "camera" }, false, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<LocalUsageEvent> events;
        for (auto const& outcome : c.outcomes) {
            events.push_back(event(Kind::permissionsGranted, now, outcome));
        }
        auto const summary = summarize(events);
        EXPECT_TRUE(summary.permissionsActivated);
        EXPECT_EQ(summary.microphonePermissionGranted, c.microphone);
        EXPECT_EQ(summary.accessibilityPermissionGranted, c.accessibility);
    }
}

TEST(LocalUsageSummaryTest, OnboardingFollowsTheLatestWellFormedMilestone)
{
    struct Case {
        char const* name;
        std::vector<LocalUsageEvent> events;
        bool completed;
        std::optional<std::string> furthest;
        std::optional<std::string> abandoned;
    };
    auto const step = [](char const* outcome, std::chrono::seconds at) {
        return event(Kind::onboardingStep, now - 1h + at, outcome);
    };
    Case const cases[] {
        { "reached steps only", { step("firstDictation.reached", 20s), step("localModel.reached", 10s) }, false,
            "firstDictation", "firstDictation" },
        { "a later completion",
            { step("localModel.reached", 10s), step("firstDictation.reached", 20s),
                step("firstDictation.completed", 30s) },
            true, "firstDictation", std::nullopt },
        { "an earlier completion still completes", { step("promise.completed", 1s), step("account.reached", 2s) }, true,
            "account", std::nullopt },
        { "equal dates keep the log's order", { step("account.reached", 5s), step("permissions.reached", 5s) }, false,
            "permissions", "permissions" },
        { "ill-formed outcomes are ignored",
            { step("localModel.reached", 1s), step("cloudOption.started", 9s), step(".completed", 9s),
                step("reached", 9s), event(Kind::onboardingStep, now) },
            false, "localModel", "localModel" },
        { "a step holding a full stop", { step("a.b.completed", 1s) }, true, "a.b", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const summary = summarize(c.events);
        EXPECT_EQ(summary.onboardingCompleted, c.completed);
        EXPECT_EQ(summary.onboardingFurthestStep, c.furthest);
        EXPECT_EQ(summary.onboardingAbandonedStep, c.abandoned);
    }
}

TEST(LocalUsageSummaryTest, ZeroEditRatesRoundHalvesAwayFromZero)
{
    struct Case {
        char const* name;
        int zeroEdits;
        int ratings;
        std::int64_t rate;
    };
    Case const cases[] { { "1 of 8", 1, 8, 13 }, { "1 of 3", 1, 3, 33 }, { "2 of 3", 2, 3, 67 },
        { "none of 2", 0, 2, 0 } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<LocalUsageEvent> events;
        for (int i = 0; i < c.ratings; ++i) {
            bool const zero = i < c.zeroEdits;
            events.push_back(event(Kind::qualityRated, now, zero ? "zeroEdit" : "edited"));
            events.push_back(event(Kind::editOutcome, now, zero ? "zero_edit_30s" : "edited_within_30s"));
            events.push_back(event(Kind::editOutcome, now, "zero_edit_late")); // takes no part
        }
        auto const summary = summarize(events);
        EXPECT_EQ(summary.zeroEditRate, c.rate);
        EXPECT_EQ(summary.zeroEditWithin30SecondsRate, c.rate);
    }

    auto const late = summarize({ event(Kind::qualityRated, now, "edited"),
        event(Kind::editOutcome, now, "zero_edit_late"), event(Kind::editOutcome, now, "edited_late") });
    EXPECT_EQ(late.zeroEditRate, 0);
    EXPECT_EQ(late.zeroEditWithin30SecondsRate, std::nullopt);
}

TEST(LocalUsageSummaryTest, RetentionIsJudgedOnceItsMarkHasPassed)
{
    struct Case {
        char const* name;
        std::vector<LocalUsageEvent> events;
        std::optional<bool> day7;
        std::optional<bool> day30;
    };
    Case const cases[] {
        { "installed 6 days ago", { event(Kind::installation, now - 6 * 24h), event(Kind::dictationFinished, now) },
            std::nullopt, std::nullopt },
        { "8 days ago, dictated yesterday",
            { event(Kind::installation, now - 8 * 24h), event(Kind::dictationFinished, now - 24h) }, true,
            std::nullopt },
        { "8 days ago, dictated on the first day only",
            { event(Kind::installation, now - 8 * 24h), event(Kind::dictationFinished, now - 8 * 24h + 1h) }, false,
            std::nullopt },
        { "31 days ago, a dictation exactly at the 7-day mark",
            { event(Kind::installation, now - 31 * 24h), event(Kind::dictationFinished, now - 24 * 24h) }, true,
            false },
        { "no installation", { event(Kind::dictationFinished, now) }, std::nullopt, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const summary = summarize(c.events);
        EXPECT_EQ(summary.retainedDay7, c.day7);
        EXPECT_EQ(summary.retainedDay30, c.day30);
    }
}

TEST(LocalUsageSummaryTest, ErrorsAreCountedByTheirOutcome)
{
    auto const summary = summarize({ event(Kind::error, now, "network"), event(Kind::error, now),
        event(Kind::error, now, "network"), event(Kind::dictationFinished, now, "recognition_failed") });
    EXPECT_EQ(summary.errorCount, 3);
    EXPECT_EQ(summary.errorsByDomain, (std::map<std::string, std::int64_t> { { "network", 2 }, { "unknown", 1 } }));
}

TEST(LocalUsageSummaryTest, ActiveDaysAreCalendarDaysOfTheTimeZone)
{
    auto const midnight = std::chrono::sys_days { std::chrono::year { 2025 } / 3 / 4 };
    std::vector<LocalUsageEvent> const events { event(Kind::dictationFinished, midnight - 30min),
        event(Kind::dictationFinished, midnight + 30min), event(Kind::dictationFinished, midnight + 40min),
        event(Kind::insertion, midnight + 3 * 24h, "pasted") };
    EXPECT_EQ(summarize(events, "UTC").activeDays, 2);
    EXPECT_EQ(summarize(events, "Europe/Paris").activeDays, 1) << "00:30 and 01:30 on one day";
    EXPECT_EQ(summarize(events, "America/New_York").activeDays, 1) << "both on the evening of the 3rd";
    EXPECT_EQ(summarize(events, "Nowhere/Atlantis").activeDays, 2) << "an unknown zone counts in UTC";
}

} // namespace
} // namespace lumora
