/*
 * Checks the figures behind the home page without drawing it: word counts, excerpts, week starts,
 * daily bars, and the recording, reinsertion and presence states. The HomeValues tests hand plain
 * values to the calculations, with wall-clock strings turned into instants by paris() and back by
 * inParis(). The HomeModelValues tests load a model instead and read its blocker, HomePresence and
 * HomeInstrument. Both fixtures store English in the shared LanguageOverrideBox and clear it on
 * destruction, and the comparisons of localized texts rely on that.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "dictation/DictationState.hpp"
#include "dictation/EngineState.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryModelFixture.hpp"
#include "library/LibraryState.hpp"
#include "library/OnboardingState.hpp"
#include "platform/text/DateFormats.hpp"
#include "platform/text/LocalCalendar.hpp"
#include "ui/pages/home/HomeInstrument.hpp"
#include "ui/pages/home/HomePresence.hpp"
#include "ui/pages/home/HomeRecordState.hpp"
#include "ui/pages/home/HomeReinsertState.hpp"
#include "ui/pages/home/HomeWeeklyUsage.hpp"

// The home page's figures, derived from the history, the routing and the dictation state, in Europe/Paris across
// both daylight-saving changes of 2026 (29 March and 25 October).

namespace lumora {
namespace {

using namespace std::chrono_literals;
using Kind = DictationBlocker::Kind;

// A wall-clock time in Paris: "2026-03-29 21:00".
Date paris(std::string const& local)
{
    auto const calendar = text::LocalCalendar::create("Europe/Paris");
    // The digits are first read as if they were UTC, then moved back by one hour (winter) or two
    // (summer) until the result prints as the time asked for. For 2026-03-29 21:00, one hour gives
    // 20:00 UTC, which prints as 22:00; two give 19:00 UTC, which fits. As 1 is tried first, a
    // time in the repeated hour of 25 October, such as 02:30, comes out as its second, winter
    // occurrence.
    for (int offset : { 1, 2 }) {
        auto const utc = text::parseISO8601(local.substr(0, 10) + "T" + local.substr(11) + ":00Z");
        auto const date = *utc - std::chrono::hours(offset);
        if (text::formatLocal(date, "yyyy-MM-dd HH:mm", "Europe/Paris") == local)
            return date;
    }
    // A time in the hour skipped on 29 March, such as 02:30, ends up here because neither offset
    // prints it back. ADD_FAILURE marks the test as failed without stopping it, so the caller goes
    // on with a default date.
    ADD_FAILURE() << local << " is no time in Paris";
    return {};
}

std::string inParis(Date date) { return text::formatLocal(date, "yyyy-MM-dd HH:mm", "Europe/Paris"); }

// Sets just the id, date and text; the random id keeps two entries apart even when their date and
// text are equal.
Transcript dictated(Date date, std::string text)
{
    Transcript t;
    t.id = UUID::random();
    t.date = date;
    t.text = std::move(text);
    return t;
}

// Keeps the language fixed for the length of a test and holds a Paris calendar. The calendar is
// passed to the calculations explicitly, so their results do not hang on the zone of the machine
// running the tests.
class HomeValues : public ::testing::Test {
protected:
    HomeValues() { LanguageOverrideBox::shared().setStored("en"); }
    ~HomeValues() override { LanguageOverrideBox::shared().setStored(std::nullopt); }

    text::LocalCalendar const calendar = text::LocalCalendar::create("Europe/Paris");
};

TEST_F(HomeValues, WordsAreRunsBetweenUnicodeWhitespace)
{
    struct Row {
        char const* name;
        std::string text;
        std::int64_t words;
    };
    // The punctuation row gives 5 because the colon stands between two spaces and so is a run of
    // its own. The last literal is written in two pieces because a hex escape takes in all the hex
    // digits after it, and the letter b is one.
    for (auto const& row : {
             Row { "empty", "", 0 },
             Row { "only whitespace", " \t\n\r  \n", 0 },
             Row { "runs of spaces, leading and trailing", "   go   forward    now\n", 3 },
             Row { "punctuation belongs to its word", "Bon, d’accord : c’est fait.", 5 },
             Row { "no-break and line separators split", "a\u00A0b\u2028c\u3000d", 4 },
             Row { "a lone word", "bonjour", 1 },
             Row { "vertical tab and form feed split", "a\vb\fc", 3 },
             Row { "an ASCII control that is no white space joins",
                 "a\x1F"
                 "b",
                 1 },
         }) {
        EXPECT_EQ(HomeInstrument::wordCount(row.text), row.words) << row.name;
    }
}

TEST_F(HomeValues, TheExcerptKeeps48CharactersAndCutsLongerTextsAt47)
{
    // The fillers place the cut on an exact character. 46 letters, a space and "dd" make 49, one
    // over the limit; the first 47 end in the space, which goes before the ellipsis is added,
    // leaving 46 letters and the ellipsis.
    std::string const fortyEight(48, 'a');
    std::string const fortySix(46, 'b');
    struct Row {
        char const* name;
        std::string text;
        std::optional<std::string> excerpt;
    };
    // Trimming comes before measuring: the first row has 53 characters with its whitespace, yet
    // its 48 letters are kept whole. Text with nothing left after trimming gives no excerpt at all
    // rather than an empty one.
    for (auto const& row : {
             Row { "exactly 48 after trimming", "  \n" + fortyEight + " \n", fortyEight },
             Row { "49 becomes 47 and an ellipsis", fortyEight + "c", std::string(47, 'a') + "…" },
             Row { "a space at 47 is dropped", fortySix + " dd", fortySix + "…" },
             Row { "accents count as one character each", std::string(47, 'e') + "éé", std::string(47, 'e') + "…" },
             Row { "inner runs of spaces stay", "  go   forward  ", std::string("go   forward") },
             Row { "whitespace only", " \n\t ", std::nullopt },
         }) {
        EXPECT_EQ(HomeInstrument::excerpt(row.text), row.excerpt) << row.name;
    }
}

TEST_F(HomeValues, TheWeekStartsOnMondayMidnightInParisAcrossBothChanges)
{
    struct Row {
        char const* name;
        char const* now;
        char const* monday;
    };
    // These Sundays last 23 and 25 hours, so counting back in fixed 24-hour days would miss
    // midnight. From Sunday 29 March 21:00, going back 6 days and 21 hours of elapsed time lands
    // on Sunday 22 March 23:00, in the week before.
    for (auto const& row : {
             Row { "Sunday evening, spring change", "2026-03-29 21:00", "2026-03-23 00:00" },
             Row { "Monday after the spring change", "2026-03-30 00:00", "2026-03-30 00:00" },
             Row { "Sunday evening, autumn change", "2026-10-25 23:59", "2026-10-19 00:00" },
             Row { "Monday after the autumn change", "2026-10-26 00:00", "2026-10-26 00:00" },
         }) {
        // The start of the week is optional, so it is asserted before the next line dereferences
        // it.
        auto const start = mondayFirst(calendar).startOfWeek(paris(row.now));
        ASSERT_TRUE(start) << row.name;
        EXPECT_EQ(inParis(*start), row.monday) << row.name;
    }
}

// The week a kept count works with follows the clock across weeks and both changes, backwards too, and the zone.
TEST_F(HomeValues, TheKeptWeekFollowsTheClockAndTheZone)
{
    // Switches the zone of the whole process for one scope. HistoryWordCounts::startOfWeek takes
    // no calendar, so the TZ variable is the test's way to choose its zone.
    struct Zone {
        explicit Zone(char const* zone)
        {
            // The old value is copied into a string because the pointer from getenv may no longer
            // be valid after setenv.
            if (char const* current = std::getenv("TZ"))
                previous = current;
            ::setenv("TZ", zone, 1);
            ::tzset();
        }
        // A variable that was unset before is removed again, not left as an empty string. The
        // tzset call after it makes the C library take up the restored zone.
        ~Zone()
        {
            if (previous)
                ::setenv("TZ", previous->c_str(), 1);
            else
                ::unsetenv("TZ");
            ::tzset();
        }
        std::optional<std::string> previous;
    };
    // One object serves all the times and both zones on purpose: a week kept from an earlier call
    // must not be returned once the time or the zone has left it.
    HistoryWordCounts counts;
    {
        Zone const parisZone("Europe/Paris");
        // The third time steps back over Monday midnight, from the week of 30 March to that of 23
        // March. The last two fall in the same week, where a kept result may be used again.
        for (auto const* now : { "2026-03-29 21:00", "2026-03-30 00:00", "2026-03-29 23:59", "2026-10-25 23:59",
                 "2026-10-26 00:00", "2026-10-26 09:00" }) {
            auto const start = counts.startOfWeek(paris(now));
            ASSERT_TRUE(start) << now;
            EXPECT_EQ(*start, *mondayFirst(calendar).startOfWeek(paris(now))) << now;
        }
    }
    // The Paris scope has closed by now, so the original zone was restored before this one was
    // set. The instant below was already asked for in Paris, so only the zone differs: in Tokyo
    // the week began at 15:00 UTC on Sunday, eight hours before the Paris one.
    Zone const tokyo("Asia/Tokyo");
    auto const now = paris("2026-10-26 00:00"); // Monday 08:00 in Tokyo, still Monday 00:00 in Paris
    EXPECT_EQ(counts.startOfWeek(now), mondayFirst(text::LocalCalendar::create("Asia/Tokyo")).startOfWeek(now));
}

TEST_F(HomeValues, TheHeroCountsFromMondayOnAndLaterEntriesToo)
{
    std::vector<Transcript> const history {
        dictated(paris("2026-03-30 10:00"), "tomorrow counts"), // dated after now
        dictated(paris("2026-03-29 23:59"), "late sunday words"),
        dictated(paris("2026-03-23 00:00"), "first minute"),
        dictated(paris("2026-03-22 23:59"), "last week"),
    };
    // Only a lower bound applies. The entry of 22 March 23:59 lies one minute before the week and
    // is left out, while the three others add up to 7, though two of them are dated after the
    // given time.
    EXPECT_EQ(HomeInstrument::wordsThisWeek(history, paris("2026-03-29 21:00"), calendar), 2 + 3 + 2)
        << "Sunday evening: the week of Monday 23";
    EXPECT_EQ(HomeInstrument::wordsThisWeek(history, paris("2026-03-30 00:00"), calendar), 2)
        << "Monday 00:00: Sunday 23:59 no longer counts";
}

TEST_F(HomeValues, TheBarsAreTheWeeksSevenMidnightsAndLeaveOtherWeeksOut)
{
    // The entries surround the week on both sides, and Sunday, its last day, is 25 hours long. A
    // bar found by dividing elapsed time by 24 hours could put a late Sunday entry past the
    // seventh day.
    auto const now = paris("2026-10-24 12:00"); // Saturday; the clocks go back on Sunday
    std::vector<Transcript> const history {
        dictated(paris("2026-10-26 08:00"), "next monday"),
        dictated(paris("2026-10-25 09:00"), "tomorrow in the same week"),
        dictated(paris("2026-10-24 11:00"), "one two"),
        dictated(paris("2026-10-24 08:00"), "three"),
        dictated(paris("2026-10-19 00:00"), "monday"),
        dictated(paris("2026-10-18 23:00"), "previous week"),
    };
    HomeWeeklyUsage const usage(history, now, calendar);
    // The count is asserted first, as the checks below read the days by position and through
    // back().
    ASSERT_EQ(usage.days.size(), 7u);
    std::vector<std::string> midnights;
    std::vector<std::int64_t> words;
    for (auto const& day : usage.days) {
        midnights.push_back(inParis(day.date));
        words.push_back(day.words);
    }
    EXPECT_EQ(midnights,
        (std::vector<std::string> { "2026-10-19 00:00", "2026-10-20 00:00", "2026-10-21 00:00", "2026-10-22 00:00",
            "2026-10-23 00:00", "2026-10-24 00:00", "2026-10-25 00:00" }));
    // Monday holds "monday", Saturday adds "one two" and "three" to 3, and Sunday has the five
    // words of the entry dated after the given time. The entries of 18 and 26 October go into no
    // bar.
    EXPECT_EQ(words, (std::vector<std::int64_t> { 1, 0, 0, 0, 0, 3, 5 }));
    EXPECT_EQ(usage.peakWords(), 5);
    EXPECT_EQ(HomeInstrument::wordsThisWeek(history, now, calendar), 1 + 3 + 5 + 2)
        << "the hero also counts next Monday's entry, the bars do not";

    // By 22:00 the clocks have gone back, so 23 hours have passed since midnight. The last bar
    // must still start at midnight in summer time.
    HomeWeeklyUsage const sunday(history, paris("2026-10-25 22:00"), calendar);
    EXPECT_EQ(sunday.days.back().words, 5);
    EXPECT_EQ(inParis(sunday.days.back().date), "2026-10-25 00:00");
}

TEST_F(HomeValues, AnEmptyHistoryHasSevenZeroDaysAndAPeakOfOne)
{
    HomeWeeklyUsage const usage({}, paris("2026-03-25 12:00"), calendar);
    ASSERT_EQ(usage.days.size(), 7u);
    for (auto const& day : usage.days)
        EXPECT_EQ(day.words, 0);
    // The peak has a floor of 1, so that a ratio taken against it stays finite when no day has
    // words.
    EXPECT_EQ(usage.peakWords(), 1);
}

TEST_F(HomeValues, TheRecordStateBlocksOnlyForAPreviewTheMicrophoneOrNoEngine)
{
    // A default status, written {} in the rows, stands for neither finalizing nor failed.
    auto const finalizing = DictationStatus::phase(DictationStatus::Phase::finalizing);
    struct Row {
        char const* name;
        bool recording;
        DictationStatus status;
        std::optional<DictationBlocker> blocker;
        HomeRecordState::Kind kind;
        std::string reasonKey;
    };
    // The first two rows set the precedence: recording wins over a blocker, and so does
    // finalizing. Of the five kinds of blocker, a failed dictation and missing Accessibility leave
    // the record control ready, so they give no reason key.
    for (auto const& row : {
             Row { "recording with a preview pending", true, {}, DictationBlocker { Kind::selectionCommand, {} },
                 HomeRecordState::Kind::recording, "" },
             Row { "finalizing despite a blocker", false, finalizing, DictationBlocker { Kind::microphone, {} },
                 HomeRecordState::Kind::finalizing, "" },
             Row { "preview", false, {}, DictationBlocker { Kind::selectionCommand, {} },
                 HomeRecordState::Kind::blocked, "home.blocker.selectionCommand" },
             Row { "microphone", false, {}, DictationBlocker { Kind::microphone, {} }, HomeRecordState::Kind::blocked,
                 "home.blocker.microphone" },
             Row { "engine", false, {}, DictationBlocker { Kind::engine, {} }, HomeRecordState::Kind::blocked,
                 "home.blocker.engine" },
             Row { "failed", false, DictationStatus::failed("Micro perdu"), DictationBlocker::failed("Micro perdu"),
                 HomeRecordState::Kind::ready, "" },
             Row { "accessibility", false, {}, DictationBlocker { Kind::accessibility, {} },
                 HomeRecordState::Kind::ready, "" },
             Row { "nothing in the way", false, {}, std::nullopt, HomeRecordState::Kind::ready, "" },
         }) {
        HomeRecordState const state(row.recording, row.status, row.blocker);
        EXPECT_EQ(state.kind, row.kind) << row.name;
        EXPECT_EQ(state.reasonKey, row.reasonKey) << row.name;
        // A caption is expected in just two cases: when blocked, where a reason key exists, and
        // when finalizing, which has a caption although its reason key is empty.
        EXPECT_EQ(state.caption().has_value(), !row.reasonKey.empty() || row.kind == HomeRecordState::Kind::finalizing)
            << row.name;
    }
}

TEST_F(HomeValues, AFinalizingLabelSaysTheTitleAndWhy)
{
    // Finalizing has no blocker to explain it, so the label is built from a title and a reason of
    // its own. While recording, the label names the action, which is to stop.
    HomeRecordState const state(false, DictationStatus::phase(DictationStatus::Phase::finalizing), std::nullopt);
    EXPECT_EQ(state.accessibilityLabel(),
        localizedText("home.trial.unavailableLabel", "en",
            { localizedText("home.trial.finalizing", "en"), localizedText("home.trial.finalizingReason", "en") }));
    EXPECT_EQ(HomeRecordState(true, {}, std::nullopt).accessibilityLabel(), localizedText("home.record.stop", "en"));
}

TEST_F(HomeValues, ReinsertionNeedsTheTranscriptToStillHoldTheLastText)
{
    struct Row {
        char const* name;
        std::optional<std::string> last;
        std::string transcript;
        bool hasText, enabled;
        std::optional<std::string> hint;
    };
    // Both sides are trimmed before they are compared. The hint appears only when there is a last
    // text that the transcript no longer holds; a blank last text counts as no text, even with an
    // identical transcript, and gives no hint.
    for (auto const& row : {
             Row { "equal once trimmed", std::string(" go forward\n"), "go forward  ", true, true, std::nullopt },
             Row { "transcript emptied", std::string("go forward"), "", true, false,
                 std::string("home.reinsert.bufferGone") },
             Row { "another transcript", std::string("go forward"), "go back", true, false,
                 std::string("home.reinsert.bufferGone") },
             Row { "blank last text", std::string(" \n"), " \n", false, false, std::nullopt },
             Row { "no history", std::nullopt, "text", false, false, std::nullopt },
         }) {
        HomeReinsertState const state(row.last, row.transcript);
        EXPECT_EQ(state.hasText, row.hasText) << row.name;
        EXPECT_EQ(state.enabled, row.enabled) << row.name;
        EXPECT_EQ(state.hintKey, row.hint) << row.name;
    }
}

TEST_F(HomeValues, EngineNamesAreFixedAndCaptionsFollowTheOutcome)
{
    // This name is a literal in all languages, whereas the two other labels come from the catalog.
    EXPECT_EQ(HomeInstrument::engineLabelFor(ASRRoutingDecision::Provider::localParakeet), "Parakeet");
    EXPECT_EQ(HomeInstrument::engineLabelFor(ASRRoutingDecision::Provider::appleSpeech),
        localizedText("desktop.engine.systemRecognizer", "en"));
    EXPECT_EQ(HomeInstrument::engineLabelFor(ASRRoutingDecision::Provider::unavailable),
        localizedText("home.engine.none", "en"));
    EXPECT_EQ(HomeInstrument::insertionCaptionFor(true, DictationInsertionOutcome::idle),
        localizedText("home.insertion.ready", "en"))
        << "before any dictation, by the Accessibility grant alone";
    EXPECT_EQ(HomeInstrument::insertionCaptionFor(false, DictationInsertionOutcome::idle),
        localizedText("home.insertion.toGrant", "en"));
    // Once an outcome exists it decides the caption: the missing grant, which gave the caption
    // above, no longer does.
    EXPECT_EQ(HomeInstrument::insertionCaptionFor(false, DictationInsertionOutcome::copiedForManualPaste),
        localizedText("home.insertion.toPaste", "en"));
}

// The model's side: the blocker in its order, the presence and the instrument of a real model.
class HomeModelValues : public test::LibraryModelFixture {
protected:
    HomeModelValues()
    {
        LanguageOverrideBox::shared().setStored("en");
        // Set before the model is loaded and evaluated at each call, so a test can change trusted
        // later and have the new value read.
        trustProvider_ = [this] { return trusted; };
        model = loadedModel();
        model->onboarding().microphoneGranted = true;
        model->onboarding().accessibilityGranted = true;
        model->engines().localParakeetAvailable = true;
    }
    ~HomeModelValues() override { LanguageOverrideBox::shared().setStored(std::nullopt); }

    // Declared before the model, and so destroyed after it, as the provider reads this member
    // through the captured pointer.
    bool trusted = true;
    std::unique_ptr<LumoraModel> model;
};

TEST_F(HomeModelValues, TheBlockerIsTheFirstConditionInItsOrder)
{
    // All five conditions are made true at once, so each answer shows which one takes precedence.
    // The engine condition needs all three settings: no local engine, a preference for the cloud
    // only, and no consent to it.
    auto& m = *model;
    SelectionCommandPreview preview;
    preview.result = "Bonjour";
    m.insertion().selectionCommandPreview = preview;
    m.onboarding().microphoneGranted = false;
    m.engines().localParakeetAvailable = false;
    m.engines().asrProviderPreference = ASRProviderPreference::cloudOnly;
    m.engines().cloudTranscriptionConsent = false;
    m.dictation().dictationStatus = DictationStatus::failed("Échec");
    m.onboarding().accessibilityGranted = false;

    m.dictation().isRecording = true;
    EXPECT_EQ(m.dictationBlocker(), std::nullopt) << "nothing while recording";
    EXPECT_EQ(HomePresence(m).kind, HomePresence::Kind::listening);
    m.dictation().isRecording = false;
    // Each step removes the condition that should be reported at that moment and so uncovers the
    // next one. The order is the tested precedence and must match the expected list below, entry
    // by entry.
    std::vector<std::pair<char const*, std::function<void()>>> const clearing {
        { "preview", [&] { m.insertion().selectionCommandPreview = std::nullopt; } },
        { "microphone", [&] { m.onboarding().microphoneGranted = true; } },
        { "engine",
            [&] {
                // Consent stays refused: the local engine together with the automatic preference
                // is enough to lift this blocker.
                m.engines().localParakeetAvailable = true;
                m.engines().asrProviderPreference = ASRProviderPreference::automatic;
            } },
        { "failed", [&] { m.dictation().dictationStatus = DictationStatus {}; } },
        { "accessibility", [&] { m.onboarding().accessibilityGranted = true; } },
    };
    std::vector<std::optional<DictationBlocker>> const expected {
        DictationBlocker { Kind::selectionCommand, {} },
        DictationBlocker { Kind::microphone, {} },
        DictationBlocker { Kind::engine, {} },
        DictationBlocker::failed("Échec"),
        DictationBlocker { Kind::accessibility, {} },
    };
    // The blocker is read before its step runs; after the last step none is left, and the presence
    // turns to ready.
    for (std::size_t i = 0; i < clearing.size(); ++i) {
        EXPECT_EQ(m.dictationBlocker(), expected[i]) << clearing[i].first;
        EXPECT_EQ(HomePresence(m).kind, HomePresence::Kind::needsAction) << clearing[i].first;
        clearing[i].second();
    }
    EXPECT_EQ(m.dictationBlocker(), std::nullopt);
    EXPECT_EQ(HomePresence(m).kind, HomePresence::Kind::ready);
    m.dictation().dictationStatus = DictationStatus::phase(DictationStatus::Phase::finalizing);
    EXPECT_EQ(HomePresence(m).kind, HomePresence::Kind::finalizing);
}

TEST_F(HomeModelValues, TheInstrumentOfAnEmptyAndOfABlankHistory)
{
    auto const calendar = text::LocalCalendar::create("Europe/Paris");
    // Without entries the hero is the explicit none value, not a count of zero, while the engine
    // label is filled in all the same.
    auto const empty = HomeInstrument::of(*model, calendar);
    EXPECT_EQ(empty.hero, HomeInstrument::Hero::none());
    EXPECT_FALSE(empty.lastDictation || empty.lastExcerpt || empty.lastText);
    EXPECT_EQ(empty.engineLabel, "Parakeet");

    auto const now = executor_.clock().now();
    // The blank entry is the newest and the one with words is an hour old. The count of 2 below
    // holds only if that hour does not reach back over Monday midnight in Paris, so the fixture's
    // clock must not start right after it.
    model->library().history = std::vector<Transcript> { dictated(now - 5min, " \n "), dictated(now - 1h, "one two") };
    auto const blank = HomeInstrument::of(*model, calendar);
    EXPECT_EQ(blank.lastDictation, now - 5min);
    EXPECT_EQ(blank.lastExcerpt, std::nullopt) << "whitespace text: no excerpt";
    // The last text is kept untrimmed; only the excerpt drops the whitespace.
    EXPECT_EQ(blank.lastText, std::string(" \n "));
    EXPECT_EQ(blank.hero.words(), 2) << "the week's words, whatever the newest entry";
}

} // namespace
} // namespace lumora
