/*
 * Feeds hand-made entries to EngineMetricsSummary and checks the figures it derives, then checks
 * how EngineMetricsCards words and shows them. The helpers record and parisTime build the entries,
 * so a test spells out just the fields it is about. The summary takes a calendar because it counts
 * hours in local time. The cards take finished figures, so their tests can pass either a real
 * summary or values written by hand.
 */
#include <gtest/gtest.h>

#include "HistoryFixture.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "ui/pages/activity/EngineMetricsCards.hpp"
#include "ui/pages/activity/EngineMetricsSummary.hpp"

// Per-engine figures and peak hours as plain values, then the cards as they read.

namespace lumora {
namespace {

// A fixed zone keeps the expected hours independent of the machine that runs the tests.
text::LocalCalendar const kParisCalendar = text::LocalCalendar::create("Europe/Paris");

// A local time in Paris on 1 June 2025 (UTC+2), `daysLater` days on.
Date parisTime(int hour, int minute = 0, int daysLater = 0)
{
    // Subtracting 2 turns Paris summer time into UTC: parisTime(9, 40) is 07:40 UTC. The constant
    // offset holds as long as `daysLater` stays within summer time.
    return std::chrono::sys_days { std::chrono::year { 2025 } / 6 / 1 } + std::chrono::days { daysLater }
    + std::chrono::hours { hour - 2 } + std::chrono::minutes { minute };
}

EngineMetricsSummary::Entry record(std::string engine, std::int64_t durationMs = 1000, Date date = parisTime(9),
    std::optional<std::int64_t> firstResultMs = std::nullopt)
{
    // The aggregate's order differs from the parameters': the first-result time comes before the
    // date.
    return { std::move(engine), durationMs, firstResultMs, date };
}

std::vector<std::string> engineOrder(EngineMetricsSummary const& summary)
{
    std::vector<std::string> order;
    for (auto const& stats : summary.engines)
        order.push_back(stats.engine);
    return order;
}

TEST(EngineMetricsSummary, NoEntriesGiveNoEnginesNorHours)
{
    EngineMetricsSummary const summary({}, kParisCalendar);
    EXPECT_TRUE(summary.engines.empty());
    EXPECT_TRUE(summary.hourCounts.empty());
    EXPECT_TRUE(summary.peakHours().empty());
}

TEST(EngineMetricsSummary, EnginesByCountThenByIdentifierExactly)
{
    std::vector<EngineMetricsSummary::Entry> entries;
    for (int i = 0; i < 3; ++i) {
        entries.push_back(record("localParakeet"));
        entries.push_back(record("cloudStreaming"));
    }
    for (int i = 0; i < 4; ++i)
        entries.push_back(record("appleSpeech"));
    // With a single entry this spelling sorts last; folded into "localParakeet" it would raise
    // that engine to 4 and change the order.
    entries.push_back(record("LocalParakeet")); // another engine: case counts
    EngineMetricsSummary const summary(entries, kParisCalendar);
    // The two engines with 3 entries are tied, so the identifier decides. "localParakeet" was
    // added first, which shows that insertion order does not count.
    EXPECT_EQ(engineOrder(summary),
        (std::vector<std::string> { "appleSpeech", "cloudStreaming", "localParakeet", "LocalParakeet" }));
    EXPECT_EQ(summary.engines[0].dictations, 4);
}

TEST(EngineMetricsSummary, AverageDropsTheRemainder)
{
    // The sum is 3001 ms over 3 entries, or 1000.33, kept as 1000.
    EngineMetricsSummary const summary(
        { record("localWhisper", 1000), record("localWhisper", 1000), record("localWhisper", 1001) }, kParisCalendar);
    EXPECT_EQ(summary.engines.at(0).averageDurationMilliseconds, 1000);
    EXPECT_EQ(EngineMetricsCards::averageDurationText(1000, "fr_FR"), "1,0 s");
    EXPECT_EQ(EngineMetricsCards::averageDurationText(3500, "fr_FR"), "3,5 s");
    EXPECT_EQ(EngineMetricsCards::averageDurationText(3500, "en_US"), "3.5 s");
}

struct MedianCase {
    char const* name;
    std::vector<std::int64_t> firstResults;
    std::optional<std::int64_t> median;
};

class EngineMedian : public ::testing::TestWithParam<MedianCase> { };

TEST_P(EngineMedian, OfTheKnownFirstResultTimes)
{
    std::vector<EngineMetricsSummary::Entry> entries;
    for (auto const ms : GetParam().firstResults)
        entries.push_back(record("cloudStreaming", 1000, parisTime(9), ms));
    // This entry also gives the "none" case an engine to look up with at(0), whose median must
    // then be empty rather than zero.
    entries.push_back(record("cloudStreaming")); // no first-result time: left out of the median
    EngineMetricsSummary const summary(entries, kParisCalendar);
    EXPECT_EQ(summary.engines.at(0).medianFirstResultMilliseconds, GetParam().median);
}

// The odd case is unsorted on purpose: its middle element as given is 100, while the median after
// sorting is 200. In the even case (100 + 201) / 2 is 150.5, truncated to 150.
INSTANTIATE_TEST_SUITE_P(Table, EngineMedian,
    ::testing::Values(MedianCase { "oddCount", { 300, 100, 200 }, 200 },
        MedianCase { "evenCountTruncated", { 100, 201 }, 150 }, MedianCase { "none", {}, std::nullopt }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(EngineMetricsSummary, PeakHoursByCountThenHourAcrossDays)
{
    std::vector<EngineMetricsSummary::Entry> entries;
    auto const add = [&](int hour, int count) {
        for (int i = 0; i < count; ++i)
            entries.push_back(record("appleSpeech", 1000, parisTime(hour, 10, i))); // one per day
    };
    add(9, 3);
    add(14, 3);
    add(22, 5);
    add(8, 1);
    EngineMetricsSummary const summary(entries, kParisCalendar);
    // Hour 22 leads with 5 entries, 9 and 14 tie at 3 and go by the earlier hour, and 8 comes last
    // with 1. The summary returns all four; the cut to three belongs to the cards.
    EXPECT_EQ(summary.peakHours(), (std::vector<int> { 22, 9, 14, 8 }));
    EXPECT_EQ(summary.hourCounts.at(22), 5);
}

TEST(EngineMetricsCards, HourRangesWrapAtMidnight)
{
    EXPECT_EQ(EngineMetricsCards::hourRangeText(9), "9 h – 10 h");
    // The end of the range is the next hour modulo 24, so 23 is followed by 0 and not by 24.
    EXPECT_EQ(EngineMetricsCards::hourRangeText(23), "23 h – 0 h");
    EXPECT_EQ(EngineMetricsCards::hourRangeText(0), "0 h – 1 h");
    EXPECT_EQ(EngineMetricsCards::medianLatencyText(std::nullopt, "fr_FR"), "—");
    EXPECT_EQ(EngineMetricsCards::medianLatencyText(1250, "en_US"), "1,250 ms");
}

TEST(EngineMetricsCards, TextsFollowTheInterfaceLanguage)
{
    struct Row {
        char const* name;
        std::optional<std::string> language;
        std::string hours, one, many;
    };
    for (auto const& row : std::vector<Row> {
             { "french", std::nullopt, "23 h – 0 h", "1 dictée", "3 dictées" },
             { "english", "en", "23:00–0:00", "1 dictation", "3 dictations" },
         }) {
        SCOPED_TRACE(row.name);
        // The override is shared state that outlives this test. Without a stored language the
        // texts are expected in French.
        LanguageOverrideBox::shared().setStored(row.language);
        EXPECT_EQ(EngineMetricsCards::hourRangeText(23), row.hours);
        EXPECT_EQ(EngineMetricsCards::dictationCountText(1), row.one);
        EXPECT_EQ(EngineMetricsCards::dictationCountText(3), row.many);
    }
    // Puts the shared override back for the tests that follow. The checks in the loop are EXPECT,
    // which do not return early, so a failed one still reaches this line.
    LanguageOverrideBox::shared().setStored(std::nullopt);
}

class EngineMetricsCardsView : public test::HistoryFixture {
protected:
    static bool hasLabel(ui::Inspector& ui, std::string const& label)
    {
        // The whole label must match, name and value together, as in "Durée moyenne : 2,5 s".
        return ui.exists([&](ui::Node const& n) { return n.accessibility.label == label; });
    }
};

TEST_F(EngineMetricsCardsView, WithoutEnginesShowsTheEmptyStateWhateverTheHours)
{
    // A peak hour is passed without an engine, to show that the empty state replaces the hours as
    // well.
    auto ui = show(EngineMetricsCards { {}, { 9 }, "fr_FR" });
    EXPECT_TRUE(ui.hasText("Aucune statistique par moteur"));
    EXPECT_TRUE(ui.hasText("Les statistiques par moteur apparaîtront après votre première dictée."));
    EXPECT_FALSE(ui.hasText("9 h – 10 h"));
}

TEST_F(EngineMetricsCardsView, OneDictationAtTwentyToTen)
{
    // The minutes do not round the hour up: 9:40 counts under 9 and reads "9 h – 10 h". No
    // first-result time is given, hence the dash for the latency.
    EngineMetricsSummary const summary({ record("localParakeet", 2500, parisTime(9, 40)) }, kParisCalendar);
    auto ui = show(EngineMetricsCards { summary.engines, summary.peakHours(), "fr_FR" });
    EXPECT_TRUE(ui.hasText("localParakeet"));
    EXPECT_TRUE(ui.hasText("1 dictée"));
    EXPECT_TRUE(hasLabel(ui, "Durée moyenne : 2,5 s"));
    EXPECT_TRUE(hasLabel(ui, "Latence médiane : —"));
    EXPECT_TRUE(ui.hasText("Heures de pointe"));
    EXPECT_TRUE(ui.hasText("9 h – 10 h"));
}

TEST_F(EngineMetricsCardsView, ShowsTheFirstThreePeakHours)
{
    // The figures are written by hand: 2 dictations, a 1000 ms average and no median. Of the four
    // hours, the fourth, 8, must be left out.
    auto ui = show(EngineMetricsCards { { { "appleSpeech", 2, 1000, std::nullopt } }, { 22, 9, 14, 8 }, "fr_FR" });
    EXPECT_TRUE(ui.hasText("2 dictées"));
    for (auto const* pill : { "22 h – 23 h", "9 h – 10 h", "14 h – 15 h" })
        EXPECT_TRUE(ui.hasText(pill)) << pill;
    EXPECT_FALSE(ui.hasText("8 h – 9 h"));
}

} // namespace
} // namespace lumora
