/*
 * Checks the figures of the insights tab as static functions of InsightsPage, given a history, a
 * fixed present and a calendar, then the tab as rendered. Small builders make bare transcripts
 * that carry only what a figure reads, while the rendered tests store a history and usage events
 * before showing the page. weekDays and topApplications take the word counts beside the history,
 * so both arguments must come from the same vector. One test carries a single InsightsMemo through
 * a series of edits and holds its results to a count made without it.
 */
#include <gtest/gtest.h>

#include "HistoryFixture.hpp"
#include "diagnostics/LocalUsageSummary.hpp"
#include "platform/text/GroupedNumber.hpp"
#include "platform/ui/Views.hpp"
#include "ui/pages/activity/InsightsPage.hpp"
#include "ui/shell/Section.hpp"

// The insights as plain functions of the history, the events and the calendar, then the tab as a person sees it.

namespace lumora {
namespace {

// Its zone must agree with the offset written into parisDay, or the instants built there would no
// longer be midnights of this calendar.
ActivityCalendar const kParisFrench { "fr_FR", "Europe/Paris" };

// Midnight in Paris (UTC+2 in June) of June `day`, 2025, plus `time`.
Date parisDay(int day, std::chrono::minutes time = std::chrono::minutes { 0 })
{
    // The fixed two hours hold because the month is June, in summer time: parisDay(10) is 22:00
    // UTC on 9 June. A negative time reaches back into earlier days, which the memo test uses.
    return std::chrono::sys_days { std::chrono::year { 2025 } / 6 / day } - std::chrono::hours { 2 } + time;
}

Transcript dated(Date date, std::string text)
{
    // The id is left as Transcript builds it, so the memo test gives its forty entries ids of
    // their own.
    Transcript entry;
    entry.date = date;
    entry.text = std::move(text);
    return entry;
}

Transcript rated(QualityRating rating)
{
    Transcript entry;
    entry.qualityRating = rating;
    return entry;
}

std::string words(int count)
{
    // No space leads or trails, so the text has exactly `count` words, and a count of zero gives
    // an empty text.
    std::string text;
    for (int i = 0; i < count; ++i)
        text += i == 0 ? "mot" : " mot";
    return text;
}

class InsightsFigures : public test::HistoryFixture { };

// One entry is made per duration, in seconds, and nullopt stands for an entry without one. The
// last two fields are the minutes expected.
struct MinutesCase {
    char const* name;
    int words;
    std::vector<std::optional<std::int64_t>> durations;
    std::int64_t dictated;
    std::int64_t saved;
};

class InsightsMinutes : public ::testing::TestWithParam<MinutesCase> { };

TEST_P(InsightsMinutes, DictatedRoundedUpAndSavedAtFortyFiveWordsAMinute)
{
    std::vector<Transcript> history;
    for (std::size_t i = 0; i < GetParam().durations.size(); ++i) {
        Transcript entry;
        // Only the first entry carries words, so the total does not grow with the number of
        // durations; with words in both entries, the first case would count 180 instead of 90.
        entry.text = i == 0 ? words(GetParam().words) : "";
        entry.duration = GetParam().durations[i];
        history.push_back(entry);
    }
    auto const figures = InsightsPage::figures(history, parisDay(2), kParisFrench);
    EXPECT_EQ(figures.totalWords, GetParam().words);
    EXPECT_EQ(figures.dictatedMinutes, GetParam().dictated);
    EXPECT_EQ(figures.timeSavedMinutes, GetParam().saved);
}

// 60 and 1 seconds make 61, rounded up to 2 minutes; 90 words at 45 a minute also take 2, so
// nothing is saved. 450 words take 10 minutes, less 2 dictated, which leaves 8. 44 words do not
// fill one minute and count as 0, and missing durations add nothing.
INSTANTIATE_TEST_SUITE_P(Table, InsightsMinutes,
    ::testing::Values(MinutesCase { "ninetyWordsInSixtyOneSeconds", 90, { 60, 1 }, 2, 0 },
        MinutesCase { "fourHundredFiftyInTwoMinutes", 450, { 120 }, 2, 8 },
        MinutesCase { "fortyFourWithoutDurations", 44, { std::nullopt, std::nullopt }, 0, 0 }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(InsightsCounts, InsertedAreAccessibilityAndPastedOnly)
{
    // The seventh entry keeps its default result and must not count. "Pasted" must not either: the
    // comparison is exact, capitals included.
    std::vector<Transcript> history(7);
    history[0].insertionResult = "pasted";
    history[1].insertionResult = "insertedViaAccessibility";
    history[2].insertionResult = "copiedNeedsAccessibility";
    history[3].insertionResult = "failed";
    history[4].insertionResult = "Pasted";
    history[5].insertionResult = "recognition_failed";
    EXPECT_EQ(InsightsPage::insertedTextCount(history), 2);
}

// An absent rate means that nothing was rated, which differs from a rate of 0, where entries were
// rated and all had been edited.
struct RateCase {
    char const* name;
    int zeroEdit;
    int edited;
    std::optional<std::int64_t> rate;
};

class InsightsZeroEdit : public ::testing::TestWithParam<RateCase> { };

TEST_P(InsightsZeroEdit, RoundsHalvesUp)
{
    std::vector<Transcript> history(2); // unrated entries count for nothing
    for (int i = 0; i < GetParam().zeroEdit; ++i)
        history.push_back(rated(QualityRating::zeroEdit));
    for (int i = 0; i < GetParam().edited; ++i)
        history.push_back(rated(QualityRating::edited));
    EXPECT_EQ(InsightsPage::zeroEditRate(history), GetParam().rate);
}

// 2 of 3 is 66.67 and gives 67; 1 of 8 is 12.5 and gives 13. The two unrated entries stay out of
// the divisor: with them, 1 of 10 would give 10.
INSTANTIATE_TEST_SUITE_P(Table, InsightsZeroEdit,
    ::testing::Values(RateCase { "noneRated", 0, 0, std::nullopt }, RateCase { "twoOfThree", 2, 1, 67 },
        RateCase { "oneOfEightIsTwelveAndAHalf", 1, 7, 13 }, RateCase { "allEdited", 0, 4, 0 }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(InsightsWeek, LastSevenDaysWithMidnightInItsDayAndNothingOlderOrAhead)
{
    // Seen from noon on 10 June, the week runs from 4 to 10 June. The entry of 3 June misses it by
    // one minute, and the one an hour into 11 June lies ahead. The first entry is still on 9 June
    // in UTC, so grouping by UTC days would put it in the wrong bar.
    std::vector<Transcript> history {
        dated(parisDay(10), "à minuit pile"), // today's first instant
        dated(parisDay(10, std::chrono::minutes { 23 * 60 + 59 }), "tard"),
        dated(parisDay(4), "six jours avant"),
        dated(parisDay(3, std::chrono::minutes { 23 * 60 + 59 }), "trop ancien"),
        dated(parisDay(11, std::chrono::minutes { 60 }), "demain matin"),
    };
    auto const words = InsightsPage::wordCounts(history);
    auto const week
        = InsightsPage::weekDays(history, words, parisDay(10, std::chrono::minutes { 12 * 60 }), kParisFrench);
    ASSERT_EQ(week.size(), 7u);
    // A day's id is its first instant in the calendar's zone, so the ends of the week can be
    // compared with parisDay directly.
    EXPECT_EQ(week.front().id, parisDay(4));
    EXPECT_EQ(week.back().id, parisDay(10));
    EXPECT_EQ(week.back().label, "M"); // 10 June 2025, a Tuesday: "mardi"
    std::vector<std::int64_t> perDay;
    for (auto const& day : week)
        perDay.push_back(day.words);
    // 4 June has the three words of "six jours avant"; 10 June has three from "à minuit pile" and
    // one from "tard". Days without entries stay in the list with 0.
    EXPECT_EQ(perDay, (std::vector<std::int64_t> { 3, 0, 0, 0, 0, 0, 4 }));
}

TEST(InsightsWeek, BarsOfEmptyDaysAndOfAOneWordWeek)
{
    // The scale is the week's largest day, and a bar takes its share of 92: 100 of 200 gives 46. 1
    // of 200 would give 0.46, so the height is raised to the floor of 4, which an empty day gets
    // too.
    std::vector<InsightsPage::DayStat> quiet(7);
    quiet[3].words = 1;
    EXPECT_EQ(InsightsPage::barScale(quiet), 1);
    EXPECT_DOUBLE_EQ(InsightsPage::barHeight(1, 1), 92);
    EXPECT_DOUBLE_EQ(InsightsPage::barHeight(0, 1), 4);
    quiet[4].words = 200;
    EXPECT_EQ(InsightsPage::barScale(quiet), 200);
    EXPECT_DOUBLE_EQ(InsightsPage::barHeight(100, 200), 46);
    EXPECT_DOUBLE_EQ(InsightsPage::barHeight(1, 200), 4);
}

TEST(InsightsApplications, FiveMostUsedNamedAfterTheNewestEntry)
{
    std::vector<Transcript> history;
    // Appends at the back, so the calls below must run from newest to oldest: an application takes
    // its name from the newest entry that used it.
    auto const add = [&](std::string text, std::optional<FocusedApplication> app) {
        Transcript entry;
        entry.text = std::move(text);
        entry.targetApplication = std::move(app);
        history.push_back(std::move(entry));
    };
    add(words(10), FocusedApplication { "Mail Nouveau", "com.example.mail" }); // newest first
    add(words(5), FocusedApplication { "Mail", "com.example.mail" });
    for (int i = 0; i < 6; ++i)
        add(words(9 - i), FocusedApplication { "App " + std::to_string(i), "com.example.app" + std::to_string(i) });
    add(words(100), std::nullopt); // counted in the words, in no application
    add(words(8), FocusedApplication { "Sans identifiant", std::nullopt });
    auto const top = InsightsPage::topApplications(history, InsightsPage::wordCounts(history));
    ASSERT_EQ(top.size(), 5u);
    // 10 and 5 words under one bundle identifier make 15, although the names differ. The entry of
    // 100 words has no application; were it grouped as one, it would stand first.
    EXPECT_EQ(top[0], (InsightsPage::AppStat { "com.example.mail", "Mail Nouveau", 15 }));
    EXPECT_EQ(top[1].words, 9);
    EXPECT_EQ(InsightsPage::distinctApplicationCount(history), 7); // the mail, six apps; not the nameless one
}

// Compares field by field so that a failure names the figure that differs, and the trace adds the
// step at which it happened.
void expectSameFigures(InsightsPage::Figures const& kept, InsightsPage::Figures const& afresh, char const* step)
{
    SCOPED_TRACE(step);
    EXPECT_EQ(kept.totalWords, afresh.totalWords);
    EXPECT_EQ(kept.dictatedMinutes, afresh.dictatedMinutes);
    EXPECT_EQ(kept.timeSavedMinutes, afresh.timeSavedMinutes);
    EXPECT_EQ(kept.insertedTextCount, afresh.insertedTextCount);
    EXPECT_EQ(kept.zeroEditRate, afresh.zeroEditRate);
    EXPECT_EQ(kept.distinctApplicationCount, afresh.distinctApplicationCount);
    EXPECT_EQ(kept.engineMetrics, afresh.engineMetrics);
    EXPECT_EQ(kept.weekDays, afresh.weekDays);
    EXPECT_EQ(kept.topApplications, afresh.topApplications);
}

TEST(InsightsMemoFigures, KeptFactsGiveTheFiguresOfACountMadeAfresh)
{
    std::vector<Transcript> history;
    char const* const engines[] { "localWhisper", "appleSpeech", "LocalWhisper" };
    // The different remainders spread the gaps unevenly: some entries lack a duration, some an
    // application, some only its identifier. Steps of 170 minutes back from midnight on 10 June
    // reach 5 June at 09:30, so all forty fall within the week shown.
    for (int i = 0; i < 40; ++i) {
        Transcript entry = dated(parisDay(10, std::chrono::minutes(-i * 170)), words(1 + i % 6));
        entry.id = UUID::random();
        entry.duration = i % 4 ? std::optional<std::int64_t>(3 + i % 5) : std::nullopt;
        entry.provider = engines[i % 3];
        entry.insertionResult = i % 3 ? "pasted" : "failed";
        if (i % 5)
            entry.targetApplication = FocusedApplication { "App " + std::to_string(i % 7),
                i % 7 ? std::optional("b" + std::to_string(i % 7)) : std::nullopt };
        history.push_back(std::move(entry));
    }
    auto const now = parisDay(10, std::chrono::hours(12));
    InsightsMemo memo;
    // Every step hands over the same memo, so facts kept at one step are there to mislead the next
    // if they are not renewed. The history is captured by reference, and the count without a memo
    // sees the same edits.
    auto check = [&](char const* step, ActivityCalendar const& calendar = kParisFrench) {
        expectSameFigures(
            InsightsPage::figures(history, now, calendar, &memo), InsightsPage::figures(history, now, calendar), step);
    };
    check("first");
    // One entry comes in and one goes out, so the size stays 40 while every remaining entry moves
    // by one. A memo that trusted the size or the position would answer with old facts.
    history.insert(history.begin(), dated(now, "un nouveau texte ici"));
    history.front().targetApplication = FocusedApplication { "Nouvelle", "b9" };
    history.pop_back();
    check("a new entry at the head");
    // These edits keep each entry's id, place and the vector's size; only the contents tell that a
    // kept fact is out of date.
    history[3].text = words(30);
    history[4].date -= std::chrono::hours(5);
    history[5].targetApplication = FocusedApplication { "Renommée", "b1" };
    history[6].targetApplication.reset();
    check("an entry's text, date and application changed");
    // Nothing in the history changes here, only the days: midnight in Paris on 10 June is 18:00 on
    // 9 June in New York, so a day kept for an entry holds for one zone only.
    check("another zone", ActivityCalendar { "fr_FR", "America/New_York" });
    // Ten entries stay; whatever the memo kept for the other thirty must no longer add to a total.
    history.erase(history.begin() + 10, history.end());
    check("most entries deleted");
}

TEST(InsightsTexts, LatencyYesNoAndTopError)
{
    EXPECT_EQ(InsightsPage::latencyText(std::nullopt), "—");
    EXPECT_EQ(InsightsPage::latencyText(999), "999 ms");
    // From 1000 ms on, the text turns to seconds with one decimal and the French comma: 1260 ms is
    // 1.26 s, shown as 1,3.
    EXPECT_EQ(InsightsPage::latencyText(1000), "1,0 s");
    EXPECT_EQ(InsightsPage::latencyText(1260), "1,3 s");
    EXPECT_EQ(InsightsPage::yesNoText(std::nullopt), "—");
    EXPECT_EQ(InsightsPage::yesNoText(true), "Oui");
    EXPECT_EQ(InsightsPage::yesNoText(false), "Non");
}

struct TopErrorCase {
    char const* name;
    std::map<std::string, std::int64_t> errors;
    char const* text;
};

class InsightsTopError : public InsightsFigures, public ::testing::WithParamInterface<TopErrorCase> { };

TEST_P(InsightsTopError, TitleAndCount) { EXPECT_EQ(InsightsPage::topErrorText(GetParam().errors), GetParam().text); }

// A largest count of zero reads as no error at all. A category that is not known still wins by its
// count, 3 against 1, but under the general title. At 2 against 2, "insertion" sorts before
// "network", so the choice does not depend on the order in which errors came.
INSTANTIATE_TEST_SUITE_P(Table, InsightsTopError,
    ::testing::Values(TopErrorCase { "none", {}, "—" }, TopErrorCase { "largestIsZero", { { "network", 0 } }, "—" },
        TopErrorCase { "unknownCategory", { { "mystère", 3 }, { "network", 1 } }, "Autre (3)" },
        TopErrorCase { "tieByRawValue", { { "network", 2 }, { "insertion", 2 } }, "Insertion du texte (2)" }),
    [](auto const& info) { return std::string(info.param.name); });

struct OnboardingCase {
    char const* name;
    bool completed;
    std::optional<std::string> abandoned;
    char const* text;
};

class InsightsOnboarding : public InsightsFigures, public ::testing::WithParamInterface<OnboardingCase> { };

TEST_P(InsightsOnboarding, WhereItStands)
{
    LocalUsageSummary summary;
    summary.onboardingCompleted = GetParam().completed;
    summary.onboardingAbandonedStep = GetParam().abandoned;
    EXPECT_EQ(InsightsPage::onboardingStatusText(summary), GetParam().text);
}

// Completion wins over a step stored as abandoned, as the first case has both. Without either, the
// dash shows. A step with a known title shows that title; one without is shown exactly as stored,
// markup characters included.
INSTANTIATE_TEST_SUITE_P(Table, InsightsOnboarding,
    ::testing::Values(OnboardingCase { "completed", true, "account", "Terminée" },
        OnboardingCase { "neverStarted", false, std::nullopt, "—" },
        OnboardingCase { "knownStep", false, "localModel", "Moteur local" },
        OnboardingCase { "promiseStep", false, "promise", "Bienvenue dans Orvalin" },
        OnboardingCase { "unknownStepAsStored", false, "étape<b>", "étape<b>" }),
    [](auto const& info) { return std::string(info.param.name); });

// --- The tab as shown --------------------------------------------------------------------------------

class InsightsPageView : public test::HistoryFixture {
protected:
    ui::Inspector showPage()
    {
        InsightsPage page;
        page.calendar = kParisFrench;
        return show(ui::scroll(page));
    }
    void seed(std::vector<Transcript> history) { model_->library().history = std::move(history); }
};

TEST_F(InsightsPageView, AnEmptyHistoryShowsThePrivacyNoteAndAWayHome)
{
    // Starts in another section, so that ending at home can only come from the button.
    model_->selectSection(Section::activity);
    auto ui = showPage();
    EXPECT_TRUE(ui.hasText("Ces chiffres sont calculés sur cet appareil et n’en sortent pas."));
    EXPECT_TRUE(ui.hasText("Pas encore de statistiques"));
    EXPECT_FALSE(ui.hasText("Mots dictés"));
    ui.byText("Commencer une dictée").press();
    EXPECT_EQ(*model_->selectedSection, Section::home);
}

TEST_F(InsightsPageView, RecentRowsAreTheSevenNewest)
{
    // One count below the limit of seven and one above it. Entries are numbered from 0, so "dictée
    // 7" is the eighth newest: the first cut off from twelve, and absent from three.
    for (int count : { 3, 12 }) {
        std::vector<Transcript> history;
        for (int i = 0; i < count; ++i)
            history.push_back(entry("dictée " + std::to_string(i), startDate() - std::chrono::hours { i }));
        seed(history);
        auto ui = showPage();
        auto const rows = ui.all([](ui::Node const& n) { return n.id.rfind("recent-", 0) == 0; });
        EXPECT_EQ(rows.size(), static_cast<std::size_t>(std::min(count, 7))) << count;
        EXPECT_EQ(ui.hasText("dictée 7"), false);
    }
}

TEST_F(InsightsPageView, TilesAndTheExplainedStatisticsOfAHistoryAndItsEvents)
{
    // The second entry below adds three words, its markup counting as part of one, which gives
    // 1203. The durations of 61 and 2 seconds make 63, rounded up to 2 minutes.
    auto first = entry(words(1200), startDate() - std::chrono::minutes { 5 });
    first.duration = 61;
    first.provider = "localParakeet";
    // The only rated entry, so the rate is 1 of 1, or 100 %, whatever the unrated one holds.
    first.qualityRating = QualityRating::zeroEdit;
    auto second = entry("<b>gras</b> et deux", startDate() - std::chrono::hours { 30 }, std::nullopt);
    second.insertionResult = "copiedNeedsAccessibility";
    second.provider = "<script>x</script>";
    second.duration = 2;
    seed({ first, second });
    // Three errors, of which one has no category: the most frequent category is still the network
    // with 2, not 3.
    auto events
        = std::vector<LocalUsageEvent> { LocalUsageEvent::make(LocalUsageEvent::Kind::error, startDate(), "network"),
              LocalUsageEvent::make(LocalUsageEvent::Kind::error, startDate(), "network"),
              LocalUsageEvent::make(LocalUsageEvent::Kind::error, startDate()) };
    // Saved before the page is shown, so that its first render already finds the events.
    model_->usageStore.saveEvents(events);

    auto ui = showPage();
    EXPECT_TRUE(ui.hasText(text::groupedInteger(1203, "fr_FR"))); // the words, grouped in the locale
    EXPECT_TRUE(ui.hasText("24 min")); // 1203 / 45 = 26, less 2 dictated minutes
    EXPECT_TRUE(ui.hasText("100 %"));
    EXPECT_TRUE(ui.hasText("<script>x</script>")); // an engine card, its name as stored
    // The explained rows are not merely hidden: they are absent from the tree until the toggle is
    // pressed.
    EXPECT_FALSE(ui.exists([](ui::Node const& n) { return n.id.rfind("explained-", 0) == 0; }));

    ui.byId("insights-details-toggle").press();
    auto const rows = ui.all([](ui::Node const& n) { return n.id.rfind("explained-", 0) == 0; });
    EXPECT_EQ(rows.size(), 15u);
    EXPECT_TRUE(ui.hasText("Réseau (2)"));
    EXPECT_TRUE(ui.hasText("Erreurs"));
}

TEST_F(InsightsPageView, AnUndecodableEventListReadsAsNone)
{
    // One entry is needed, because an empty history would show its empty state in place of the
    // figures.
    seed({ entry("un deux trois") });
    // Writes text that is not valid JSON straight under the store's key, past saveEvents. The page
    // must then show no errors instead of failing.
    defaults_.set(LocalUsageStore::defaultKey, std::string("{not json"));
    auto ui = showPage();
    ui.byId("insights-details-toggle").press();
    // The rows are found by number, so a row added before them in the list means changing these
    // ids as well.
    EXPECT_EQ(ui.byId("explained-12").text().find("Erreurs") != std::string::npos, true);
    EXPECT_NE(ui.byId("explained-12").text().find('0'), std::string::npos);
    EXPECT_NE(ui.byId("explained-13").text().find("—"), std::string::npos);
}

} // namespace
} // namespace lumora
