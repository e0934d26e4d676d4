/*
 * Checks how finished dictations become history entries, how retention, size limits and team
 * policy trim them, and what happens to their audio. Each test puts values in dictation state,
 * calls appendHistory through the dictate helper, then looks at the published history, the audio
 * store and the saved document. History is ordered newest first, which the index and front or back
 * checks depend on. Insertion diagnostics and in-place editing of an entry are covered with the
 * same fixture.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "account/AccountState.hpp"
#include "dictation/DictationState.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryModelFixture.hpp"
#include "library/LibraryState.hpp"
#include "teams/TeamPolicy.hpp"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class History : public test::LibraryModelFixture {
protected:
    // Only the transcript is set here; the other dictation fields keep what the test gave them
    // before the call. An empty return means that no entry was added.
    std::optional<Transcript> dictate(std::string text, std::optional<std::string> result = std::nullopt,
        std::optional<std::string> failure = std::nullopt)
    {
        model_->dictation().transcript = std::move(text);
        return model_->library().appendHistory(std::move(result), std::move(failure));
    }

    std::unique_ptr<LumoraModel> model_ = loadedModel();
};

TEST_F(History, EntryIsBuiltFromTheDictationAndSaved)
{
    model_->dictation().rawTranscript = "  \n ";
    model_->dictation().elapsed = 7;
    model_->dictation().targetApplication = FocusedApplication { "Notes", "com.example.notes" };
    model_->dictation().recognitionProviderIdentifier = "localWhisper";
    auto const entry = dictate("  Bonjour\n", "recognition_failed", "micro coupé");

    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->text, "Bonjour");
    EXPECT_FALSE(entry->rawText) << "a blank raw text is left out";
    EXPECT_EQ(entry->duration, 7);
    EXPECT_EQ(entry->insertionResult, "recognition_failed");
    EXPECT_EQ(entry->failureMessage, "micro coupé");
    EXPECT_EQ(entry->provider, "localWhisper");
    EXPECT_EQ(entry->date, startDate());
    EXPECT_EQ(model_->library().history->front(), *entry);
    // Reads the raw JSON rather than the decoded payload, which shows that the append itself wrote
    // the document.
    EXPECT_EQ(nlohmann::json::parse(readDocument())["history"][0]["text"], "Bonjour");
}

TEST_F(History, RepeatsAndBlankTextsAddNothing)
{
    struct Step {
        char const* text;
        bool added;
    };
    // Each text is trimmed and compared with the newest entry only. That is why the final "Salut"
    // is accepted although the same text is already further down the list.
    std::vector<Step> const steps {
        { "Salut", true }, { " Salut\n", false }, // same text once trimmed
        { "salut", true }, // case counts
        { "salut", false }, { "Cafe\u0301", true }, { "Café", false }, // canonically equivalent
        { "   \n", false }, { "Salut", true }, // another dictation came between
    };
    for (auto const& step : steps) {
        EXPECT_EQ(dictate(step.text, std::nullopt, "échec").has_value(), step.added) << step.text;
    }
    // The four added steps are "Salut", "salut", the decomposed "Café" and the second "Salut".
    EXPECT_EQ(model_->library().history->size(), 4u);
}

TEST_F(History, RetentionNeverDiscardsTheDictation)
{
    model_->localRetentionMode = LocalRetentionMode::never;
    // Taken after the mode change, so an equal time at the end shows that the discarded dictation
    // caused no write.
    auto const before = fs::last_write_time(documentPath());
    recordPendingAudio();

    EXPECT_FALSE(dictate("perdu"));
    EXPECT_TRUE(model_->library().history->empty());
    // The recording must go along with the text: it is neither stored for an entry nor left behind
    // as the pending file.
    EXPECT_TRUE(audio_->storedRecordingURLs().empty());
    EXPECT_FALSE(fs::exists(audio_->directory() / DictationAudioStore::pendingFileName));
    EXPECT_EQ(fs::last_write_time(documentPath()), before);
}

TEST_F(History, TwentyFourHoursDropsOlderEntriesButKeepsTheBoundary)
{
    // With T as the start, "vieux" is at T, "limite" at T+1s, "récent" at T+24h and "nouveau" at
    // T+24h+1s. At the last append "limite" is exactly 24 hours old and stays, while "vieux" is
    // one second older and goes.
    dictate("vieux");
    clock_.advance(1s);
    dictate("limite");
    clock_.advance(24h - 1s);
    dictate("récent");
    clock_.advance(1s);
    model_->localRetentionMode = LocalRetentionMode::twentyFourHours;

    dictate("nouveau");

    std::vector<std::string> texts;
    for (auto const& entry : *model_->library().history) {
        texts.push_back(entry.text);
    }
    EXPECT_EQ(texts, (std::vector<std::string> { "nouveau", "récent", "limite" }));
}

TEST_F(History, CapsAtTwoThousandAndDropsTheAudioOfEntriesPushedOut)
{
    // The history is filled directly up to its cap. Index 0 counts as the newest, so "entrée 1999"
    // at the back is the one pushed out by the next dictation.
    std::vector<Transcript> full;
    for (int i = 0; i < 2000; ++i) {
        Transcript entry;
        entry.id = UUID::random();
        entry.date = startDate();
        entry.text = "entrée " + std::to_string(i);
        full.push_back(entry);
    }
    model_->library().history = full;
    auto const oldestAudio = retainedAudio(full.back().id);
    auto const keptAudio = retainedAudio(full.front().id);

    // Keeping audio forever rules out age as a cause: the oldest recording can disappear only
    // because its entry was pushed out.
    model_->library().dictationAudioRetention = DictationAudioRetention::forever;
    recordPendingAudio();
    auto const entry = dictate("la 2001e");

    ASSERT_EQ(model_->library().history->size(), 2000u);
    EXPECT_EQ(model_->library().history->front().text, "la 2001e");
    EXPECT_EQ(model_->library().history->back().text, "entrée 1998");
    EXPECT_FALSE(fs::exists(oldestAudio));
    EXPECT_TRUE(fs::exists(keptAudio));
    EXPECT_TRUE(audio_->recordingURL(entry->id)) << "retained under the new entry";
}

TEST_F(History, ADictationKeepsItsAudioOnlyWhenTheTeamPolicyAllowsIt)
{
    TeamPolicy zeroRetention;
    zeroRetention.zeroDataRetention = true;
    TeamPolicy noLocalHistory;
    noLocalHistory.disableLocalHistory = true;
    struct Case {
        char const* name;
        TeamPolicy policy; // set while the dictation records
        bool kept;
    };
    Case const rows[] {
        { "no policy", {}, true },
        { "zero data retention", zeroRetention, false },
        { "no local history", noLocalHistory, false },
    };
    model_->library().dictationAudioRetention = DictationAudioRetention::forever;
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        // The permissive policy is restored before recording so that each row starts with a
        // pending file. The row's policy arrives afterwards, so it has to be honoured when the
        // entry is appended.
        model_->account().teamPolicy = TeamPolicy {};
        recordPendingAudio();
        model_->account().teamPolicy = row.policy;
        // The row name makes each text different; a repeated text would be refused as a duplicate
        // and give no entry.
        auto const entry = dictate(std::string("dictée sous ") + row.name);

        ASSERT_TRUE(entry);
        // The policy decides about the audio alone here, since the entry is added in all three
        // rows. The pending file is gone either way, whether it was retained or dropped.
        EXPECT_EQ(audio_->recordingURL(entry->id).has_value(), row.kept);
        EXPECT_FALSE(fs::exists(audio_->directory() / DictationAudioStore::pendingFileName));
    }
}

TEST_F(History, InsertionDiagnosticsKeepOneEntryPerApplication)
{
    FocusedApplication const mail { "Mail", "com.example.mail" };
    FocusedApplication const mailWithoutBundle { "Mail", std::nullopt };
    // The same name with and without a bundle identifier counts as two applications. The third
    // call replaces the first call's entry and moves it to the front, so two remain.
    model_->library().recordInsertionDiagnostic(mail, InsertionDiagnosticResult::notInserted);
    clock_.advance(1s);
    model_->library().recordInsertionDiagnostic(mailWithoutBundle, InsertionDiagnosticResult::unknown);
    clock_.advance(1s);
    model_->library().recordInsertionDiagnostic(mail, InsertionDiagnosticResult::confirmedInserted);

    ASSERT_EQ(model_->insertion().insertionDiagnostics->size(), 2u);
    EXPECT_EQ(model_->insertion().insertionDiagnostics->front().application, mail);
    EXPECT_EQ(model_->insertion().insertionDiagnostics->front().result, InsertionDiagnosticResult::confirmedInserted);

    // The name "lumora" or the bundle identifier "com.orvalin.desktop" is each enough to have a
    // diagnostic ignored. Comparing the whole document shows that nothing was saved either.
    auto const saved = readDocument();
    model_->library().recordInsertionDiagnostic({ "lumora", std::nullopt }, InsertionDiagnosticResult::unknown);
    model_->library().recordInsertionDiagnostic({ "Autre", "com.orvalin.desktop" }, InsertionDiagnosticResult::unknown);
    EXPECT_EQ(model_->insertion().insertionDiagnostics->size(), 2u);
    EXPECT_EQ(readDocument(), saved);
}

TEST_F(History, AnEntryEditedInPlaceIsPublishedOnceAndTheOthersStay)
{
    dictate("Premier");
    dictate("Second");
    auto const before = *model_->library().history;
    // The edited index is readable only during publication, so the callback has to capture it
    // then. "Premier" is the older entry and sits at index 1.
    std::vector<std::optional<std::size_t>> seen; // the edited place each publication reported
    auto const watch = model_->library().history.changed().connect(
        [&](auto const&) { seen.push_back(model_->library().historyEntryBeingEdited()); });

    EXPECT_TRUE(model_->library().editHistoryEntry(before[1].id, [](Transcript& entry) { entry.isFlagged = true; }));
    auto const& after = *model_->library().history;
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1].isFlagged, true);
    EXPECT_EQ(seen, (std::vector<std::optional<std::size_t>> { 1 }));
    EXPECT_FALSE(model_->library().historyEntryBeingEdited()) << "only while it publishes";

    // An edit that changes nothing publishes nothing, an unknown id changes nothing, another change names no entry.
    EXPECT_TRUE(model_->library().editHistoryEntry(before[1].id, [](Transcript& entry) { entry.isFlagged = true; }));
    EXPECT_FALSE(model_->library().editHistoryEntry(UUID::random(), [](Transcript& entry) { entry.text = "x"; }));
    EXPECT_EQ(model_->library().history->size(), 2u);
    dictate("Troisième");
    ASSERT_GT(seen.size(), 1u);
    EXPECT_EQ(seen.back(), std::nullopt);
}

} // namespace
} // namespace lumora
