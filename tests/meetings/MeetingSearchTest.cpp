/*
 * Checks the search over meetings: how queries and texts are folded, which texts of a meeting are
 * searched and in what order, and how the excerpt around a hit is cut. A query goes through
 * normalizedQuery before matches, firstHit or the index sees it, while filter takes it as typed.
 * Hits are found in folded text but reported in terms of the stored text, so accents and capitals
 * survive in excerpts and offsets are bytes of the original. The last test holds the prebuilt
 * index to the same answers as the direct search.
 */
#include "meetings/MeetingSearch.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MeetingFixtures.hpp"
#include "app/LocalizedCatalogStore.hpp"

namespace lumora {
namespace {

using test::sampleMeeting;
using test::sampleUUID;
using Field = MeetingSearch::Field;

// Every segment lasts from second 0 to 1 and has no speaker, so only its text can matter to a
// search; the digit sets the ID that a match is expected to carry.
TranscriptSegment searchedSegment(char digit, std::string text)
{
    return { sampleUUID(digit), std::nullopt, 0, 1, std::move(text), std::nullopt };
}

TEST(MeetingSearch, CaseAndAccentsAreIgnoredAndTheExcerptIsTheStoredText)
{
    auto meeting = sampleMeeting();
    meeting.title = "Réunion budget";
    // The third query also shows that blanks and line breaks around the words are trimmed.
    for (auto const* query : { "reunion", "REUNION", "  Réunion\n" }) {
        SCOPED_TRACE(query);
        auto const found = MeetingSearch::matches(meeting, MeetingSearch::normalizedQuery(query));
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0], (MeetingSearch::Match { meeting.id, Field::title, std::nullopt, "Réunion budget" }));
    }
    EXPECT_TRUE(MeetingSearch::filter({ meeting }, " \n\t").empty()) << "blanks are no query";
    EXPECT_TRUE(MeetingSearch::filter({}, "reunion").empty());
}

TEST(MeetingSearch, ExcerptsHoldNinetyCharactersOnEachSideOfTheHit)
{
    struct Row {
        char const* name;
        std::size_t length;
        std::size_t hitAt;
        std::size_t first;
        // For the one-letter hit used here the cut lies 90 characters after the start of the hit,
        // so the hit itself is one of those 90: a hit at 200 gives the range from 110 up to 290.
        std::size_t last; // exclusive
    };
    Row const rows[] = {
        { "whole short title", 50, 0, 0, 50 },
        { "cut on both sides", 400, 200, 110, 290 },
        { "cut after only", 300, 30, 0, 120 },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        // Each character is a two-byte letter, so character and byte counts differ.
        std::string text;
        for (std::size_t i = 0; i < row.length; ++i) {
            text += i == row.hitAt ? "Q" : "é";
        }
        auto meeting = sampleMeeting();
        // A title without a "q", so that the segment is the one match.
        meeting.title = "titre";
        meeting.segments = { searchedSegment('1', text) };
        auto const found = MeetingSearch::matches(meeting, MeetingSearch::normalizedQuery("q"));
        ASSERT_EQ(found.size(), 1u);
        // An ellipsis marks a side only where text was really cut off: the hit at 30 of 300 has
        // one after the excerpt but none before it.
        std::string expected = row.first > 0 ? "…" : "";
        for (std::size_t i = row.first; i < row.last; ++i) {
            expected += i == row.hitAt ? "Q" : "é";
        }
        expected += row.last < row.length ? "…" : "";
        EXPECT_EQ(found[0].excerpt, expected);
        EXPECT_EQ(found[0].segmentID, sampleUUID('1'));
    }
}

// A text gives one match however often it contains the query: the first segment says "budget"
// twice and is listed once. The order is title, participants, segments, action items and then the
// summary, whose text comes before its list entries.
TEST(MeetingSearch, MatchesComeInFieldOrderOnePerText)
{
    auto meeting = sampleMeeting();
    meeting.title = "Budget 2024";
    // The first display name is only blanks, so the label stands in for it and is searched. The
    // second has a real display name, so its label must not be found.
    meeting.participants
        = { { sampleUUID('B'), "budget-label", " \t", false }, { sampleUUID('C'), "budget-ignored", "Claire", false } };
    meeting.segments = { searchedSegment('1', "le budget, encore le budget"), searchedSegment('2', "rien"),
        searchedSegment('3', "BUDGET"), searchedSegment('4', "budgété") };
    meeting.actionItems = { { sampleUUID('5'), "Revoir le budget", std::nullopt, std::nullopt, false, {} } };
    meeting.summary = Summary { Summary::Origin::local, test::unixDate(0), "Budget tenu", { "budget", "autre" } };

    auto const found = MeetingSearch::matches(meeting, MeetingSearch::normalizedQuery("budget"));
    std::vector<std::pair<Field, std::string>> seen;
    for (auto const& match : found) {
        seen.emplace_back(match.field, match.excerpt);
    }
    EXPECT_EQ(seen,
        (std::vector<std::pair<Field, std::string>> { { Field::title, "Budget 2024" },
            { Field::participant, "budget-label" }, { Field::segment, "le budget, encore le budget" },
            { Field::segment, "BUDGET" }, { Field::segment, "budgété" }, { Field::actionItem, "Revoir le budget" },
            { Field::summary, "Budget tenu" }, { Field::summary, "budget" } }));
    // Positions 0 and 1 are the title and the participant, so the segments' matches start at 2 and
    // end at 4.
    EXPECT_EQ(found[2].segmentID, sampleUUID('1'));
    EXPECT_EQ(found[4].segmentID, sampleUUID('4'));
    EXPECT_TRUE(MeetingSearch::matches(meeting, MeetingSearch::normalizedQuery("claire")).size() == 1);
    EXPECT_TRUE(MeetingSearch::matches(meeting, "ignored").empty()) << "a shown display name hides the label";
    EXPECT_TRUE(MeetingSearch::matches(meeting, "").empty());
}

TEST(MeetingSearch, SourcesAreFoundByTheirLabelAndTheFilterKeepsInputOrder)
{
    // Source labels depend on the interface language, and "MICRO" is expected in the French ones.
    // The override box is shared by the whole process, so the test clears it again at its end.
    LanguageOverrideBox::shared().setStored("fr");
    auto microphone = sampleMeeting('1');
    auto both = sampleMeeting('2');
    both.source = MeetingSource::microphoneAndSystemAudio;
    auto system = sampleMeeting('3');
    system.source = MeetingSource::systemAudio;
    auto french = sampleMeeting('4');
    french.source = MeetingSource::systemAudio;
    french.language = "fr-FR";
    for (auto* meeting : { &microphone, &both, &system, &french }) {
        // Leaves the participants out of the search, so their names cannot add matches of their
        // own.
        meeting->participants.clear();
    }

    // The combined source is passed before the microphone one, so a result sorted by ID would
    // fail.
    auto const kept = MeetingSearch::filter({ both, system, microphone, french }, "MICRO");
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].id, both.id);
    EXPECT_EQ(kept[1].id, microphone.id);
    auto const language = MeetingSearch::matches(french, MeetingSearch::normalizedQuery("fr-fr"));
    ASSERT_EQ(language.size(), 1u);
    EXPECT_EQ(language[0].field, Field::language);
    EXPECT_TRUE(MeetingSearch::matches(system, MeetingSearch::normalizedQuery("fr-fr")).empty());
    LanguageOverrideBox::shared().setStored(std::nullopt);
}

// Folding can change the length of a text, as when "ß" becomes "ss", so a hit must be mapped back
// to whole characters of the stored text. A hit that would begin or end inside one of them is no
// hit.
TEST(MeetingSearch, FoldingAnswersRangesOfTheStoredText)
{
    struct Row {
        char const* name;
        std::string query;
        std::string text;
        // In "Große Straße" the first "ß" takes two bytes, so "Straße" starts at byte 7, although
        // only six characters come before it.
        std::optional<std::size_t> hitAt; // byte offset in the stored text
    };
    std::string const combining = "Re\u0301union"; // e + combining acute
    // Three emoji joined by zero-width joiners, which count as one character: the man alone is not
    // found in it, but the whole sequence is.
    std::string const family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    Row const rows[] = {
        { "é matches e", "ete", "un été", 3 },
        { "É matches e", "eleve", "Un ÉLÈVE", 3 },
        { "ß matches ss", "strasse", "Große Straße", 7 },
        { "ss matches ß", "straße", "STRASSE", 0 },
        { "half of ß is no character", "stras", "Straße", std::nullopt },
        { "combining mark folds away", "reunion", combining, 0 },
        { "a precomposed query finds the combining form", "RÉU", combining, 0 },
        { "after an emoji", "fin", family + " fin", family.size() + 1 },
        { "an emoji is found whole", family, "a" + family + "b", 1 },
        { "part of an emoji is not", "\U0001F468", "a" + family, std::nullopt },
        { "leftmost of two", "bu", "bu bu", 0 },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(MeetingSearch::firstHit(MeetingSearch::normalizedQuery(row.query), row.text), row.hitAt);
    }

    // The index made once answers as the exact search does, for these texts as segments and across two texts.
    std::vector<Meeting> meetings;
    for (auto const& row : rows) {
        auto meeting = sampleMeeting();
        meeting.title = "Titre";
        meeting.participants.clear();
        meeting.segments = { searchedSegment('1', row.text) };
        meetings.push_back(meeting);
    }
    // Its title ends in "get" and its segment starts with "val", so the queries with a line break
    // would run from one text into the next.
    auto across = sampleMeeting();
    across.title = "Budget";
    across.participants.clear();
    across.segments = { searchedSegment('1', "validé") };
    meetings.push_back(across);
    MeetingSearchIndex const index { meetings };
    for (std::size_t i = 0; i < meetings.size(); ++i) {
        for (auto const* query : { "ete", "eleve", "strasse", "stras", "reunion", "fin", "bu", "titre",
                 "budget\nvalide", "get\nval", "\U0001F468" }) {
            SCOPED_TRACE(std::to_string(i) + " " + query);
            auto const normalized = MeetingSearch::normalizedQuery(query);
            // The index is asked by position, so it needs the same list in the same order as the
            // one it was built from.
            EXPECT_EQ(index.matches(meetings, i, normalized), MeetingSearch::matchesAny(meetings[i], normalized));
        }
    }
}

} // namespace
} // namespace lumora
