/*
 * Drives the actions on a history entry, such as rating, copying, recovering or deleting it,
 * through a whole model backed by a library store on disk. A test puts entries into the history,
 * calls one action on model_->insertion() with an entry's ID, and then looks at where the effects
 * land: the history in memory, the saved document, the usage events, the pasteboard and the
 * messages. Entries are found by ID, and an unknown ID must leave all of these alone.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "dictation/DictationState.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryModelFixture.hpp"
#include "library/LibraryState.hpp"
#include "platform/appkit/Pasteboard.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;

// Adds a model, a private pasteboard and an entry builder to the library fixture. The library is
// loaded in the constructor, so test bodies can assign the history straight away.
class LastDictation : public test::LibraryModelFixture {
protected:
    LastDictation()
    {
        auto store = std::make_shared<LocalLibraryStore>(LocalLibraryStore::inDirectory(folder_ / "Lumora"));
        LumoraModel::Services services { defaults_, executor_, trustProvider_ };
        services.pasteboard = &pasteboard_;
        model_ = std::make_unique<LumoraModel>(services, store, nullptr, LocalUsageStore(defaults_), audio_);
        model_->library().loadLibrary();
    }

    // Each call draws a new random ID, so two entries never match the same action unless a test
    // reuses one on purpose. With the default date an entry counts as just dictated: rating it
    // zeroEdit gives "zero_edit_30s".
    Transcript entry(std::string text, std::optional<std::string> result = "pasted", Date date = startDate())
    {
        Transcript transcript;
        transcript.id = UUID::random();
        transcript.date = date;
        transcript.text = std::move(text);
        transcript.insertionResult = std::move(result);
        transcript.language = "fr-FR";
        transcript.provider = "localParakeet";
        transcript.targetApplication = FocusedApplication { "Notes", "com.example.notes" };
        return transcript;
    }

    // Reads the document again on each call, so it shows what was really written and not the
    // model's memory. A document without "history" would give a null value of size 0.
    nlohmann::json savedHistory() const { return nlohmann::json::parse(readDocument())["history"]; }

    // Declared before model_, and therefore destroyed after it, because the model's services hold
    // a pointer to it.
    appkit::Pasteboard pasteboard_;
    std::unique_ptr<LumoraModel> model_;
};

struct RatingCase {
    char const* name;
    QualityRating rating;
    std::chrono::milliseconds age; // now minus the entry's date
    char const* outcome;
};

// WithParamInterface adds only the parameter; TestWithParam would bring in a second testing::Test
// base beside the fixture's.
class LastDictationRating : public LastDictation, public testing::WithParamInterface<RatingCase> { };

TEST_P(LastDictationRating, RecordsTheRatingAndItsEditOutcome)
{
    auto const& row = GetParam();
    // A negative age puts the entry after the present: -5000 ms dates it five seconds ahead.
    auto const rated = entry("Bonjour", "pasted", startDate() - row.age);
    // The rated entry comes second, so a rating applied to the first entry instead of the matching
    // one would be noticed.
    model_->library().history = std::vector { entry("autre"), rated };

    model_->insertion().rateHistoryEntry(rated.id, row.rating);

    EXPECT_EQ(model_->library().history->at(1).qualityRating, row.rating);
    EXPECT_EQ(model_->library().history->at(0).qualityRating, std::nullopt);
    EXPECT_EQ(savedHistory()[1]["qualityRating"], std::string(rawValue(row.rating)));
    auto const events = model_->usageStore.loadEvents();
    // One rating records two events, the rating itself and then the outcome derived from the
    // entry's age. The assertion stops the test here because the lines below index both.
    ASSERT_EQ(events.size(), 2U);
    EXPECT_EQ(events[0].kind, LocalUsageEvent::Kind::qualityRated);
    EXPECT_EQ(events[0].outcome, std::string(rawValue(row.rating)));
    EXPECT_EQ(events[1].kind, LocalUsageEvent::Kind::editOutcome);
    EXPECT_EQ(events[1].outcome, row.outcome);
    // Language and provider are taken over from the entry, but its application is not: the entry
    // carries "com.example.notes", and the events must leave that field unset.
    for (auto const& event : events) {
        EXPECT_EQ(event.language, "fr-FR");
        EXPECT_EQ(event.provider, "localParakeet");
        EXPECT_EQ(event.applicationBundleIdentifier, std::nullopt);
        EXPECT_EQ(event.durationMilliseconds, std::nullopt);
    }
}

// The 30-second window includes both ends: 0 ms and 30,000 ms are within it. 30,500 ms is late, so
// the age must not be cut to whole seconds first, which would turn 30.5 into 30. An entry dated in
// the future is late as well, even by 1 ms.
INSTANTIATE_TEST_SUITE_P(Ages, LastDictationRating,
    testing::Values(RatingCase { "EditedJustNow", QualityRating::edited, 0ms, "edited_within_30s" },
        RatingCase { "EditedAtExactly30s", QualityRating::edited, 30'000ms, "edited_within_30s" },
        RatingCase { "EditedAt30AndAHalf", QualityRating::edited, 30'500ms, "edited_late" },
        RatingCase { "EditedInTheFuture", QualityRating::edited, -5'000ms, "edited_late" },
        RatingCase { "ZeroEditAt30s", QualityRating::zeroEdit, 30'000ms, "zero_edit_30s" },
        RatingCase { "ZeroEditLate", QualityRating::zeroEdit, 30'500ms, "zero_edit_late" },
        RatingCase { "ZeroEditInTheFuture", QualityRating::zeroEdit, -1ms, "zero_edit_late" }),
    [](auto const& info) { return std::string(info.param.name); });

// The log holds 2000 events. Rating adds two, making 2002, so "0" and "1" are dropped from the
// front and "2" becomes the oldest.
TEST_F(LastDictation, RatingTheLastOfTwoThousandEventsKeepsTheNewest)
{
    std::vector<LocalUsageEvent> full;
    for (int i = 0; i < 2000; ++i) {
        full.push_back(LocalUsageEvent::make(LocalUsageEvent::Kind::insertion, startDate(), std::to_string(i)));
    }
    model_->usageStore.saveEvents(full);
    auto const rated = entry("Bonjour");
    model_->library().history = std::vector { rated };

    model_->insertion().rateHistoryEntry(rated.id, QualityRating::zeroEdit);

    auto const events = model_->usageStore.loadEvents();
    ASSERT_EQ(events.size(), 2000U);
    EXPECT_EQ(events.front().outcome, "2") << "the two oldest made room";
    EXPECT_EQ(events.back().outcome, "zero_edit_30s");
}

TEST_F(LastDictation, FlagTogglesFromUnsetAndUnknownIDsChangeNothing)
{
    auto const flagged = entry("Bonjour");
    model_->library().history = std::vector { flagged };
    model_->insertion().toggleHistoryEntryFlag(flagged.id);
    EXPECT_EQ(model_->library().history->front().isFlagged, true);
    EXPECT_EQ(savedHistory()[0]["isFlagged"], true);
    // The second toggle stores an explicit false; the flag does not go back to unset.
    model_->insertion().toggleHistoryEntryFlag(flagged.id);
    EXPECT_EQ(model_->library().history->front().isFlagged, false);

    // A copy of the entries, not a reference, so the comparison below can reveal a change made in
    // place.
    auto const before = *model_->library().history;
    model_->insertion().toggleHistoryEntryFlag(UUID::random());
    model_->insertion().rateHistoryEntry(UUID::random(), QualityRating::edited);
    model_->insertion().copyHistoryEntry(UUID::random());
    model_->insertion().openHistoryEntryInScratchpad(UUID::random());
    EXPECT_EQ(*model_->library().history, before);
    EXPECT_TRUE(model_->usageStore.loadEvents().empty());
    EXPECT_EQ(pasteboard_.changeCount(), 0);
    EXPECT_TRUE(model_->library().scratchpadNotes->empty());
}

TEST_F(LastDictation, CopyingAnEntryReplacesThePasteboard)
{
    auto const copied = entry("Texte à copier");
    model_->library().history = std::vector { copied };
    // Rich text goes in first under another type. If copying only added plain text, both types
    // would be listed afterwards.
    pasteboard_.setString("{\\rtf1 avant}", appkit::rtfType);
    model_->insertion().copyHistoryEntry(copied.id);
    EXPECT_EQ(pasteboard_.string(), "Texte à copier");
    EXPECT_EQ(pasteboard_.types(), std::vector<std::string> { appkit::plainTextType }) << "cleared first";
    EXPECT_EQ(*model_->operationMessage, "Dictée copiée.");
}

// An entry that was already pasted is refused without side effects. A failed one becomes a
// scratchpad note, goes to the pasteboard, and brings the scratchpad section and the application
// forward.
TEST_F(LastDictation, RecoveryOnlyServesFailedDictations)
{
    bool activated = false;
    model_->insertion().activateApplication = [&] { activated = true; };
    auto const inserted = entry("déjà inséré", "pasted");
    auto failed = entry("texte perdu\nsuite", "recognition_failed");
    // Differs from the "Notes" application that entry() fills in, so the check on the restored
    // target shows that it came from this entry.
    failed.targetApplication = FocusedApplication { "Mail", "com.example.mail" };
    model_->library().history = std::vector { inserted, failed };

    model_->insertion().recoverFailedDictation(inserted.id);
    EXPECT_TRUE(model_->library().scratchpadNotes->empty());
    EXPECT_EQ(pasteboard_.changeCount(), 0);
    EXPECT_FALSE(activated);

    model_->insertion().recoverFailedDictation(failed.id);
    EXPECT_EQ(*model_->dictation().targetApplication, failed.targetApplication);
    ASSERT_EQ(model_->library().scratchpadNotes->size(), 1U);
    EXPECT_EQ(model_->library().scratchpadNotes->front().text, "texte perdu\nsuite");
    EXPECT_EQ(model_->library().scratchpadNotes->front().title, "texte perdu");
    EXPECT_EQ(*model_->selectedSection, Section::scratchpad);
    EXPECT_EQ(pasteboard_.string(), "texte perdu\nsuite");
    std::string const message = "Texte récupéré et copié. Relisez-le dans Brouillon avant de l’insérer.";
    EXPECT_EQ(*model_->operationMessage, message) << "set after the section change cleared it";
    EXPECT_EQ(*model_->authorizationMessage, message);
    EXPECT_TRUE(activated);
}

struct TitleCase {
    char const* name;
    std::string text;
    std::string title;
};

class LastDictationNoteTitle : public LastDictation, public testing::WithParamInterface<TitleCase> { };

TEST_P(LastDictationNoteTitle, IsTheFirstNonEmptyLineCutTo60Characters)
{
    auto const& row = GetParam();
    auto const opened = entry(row.text);
    model_->library().history = std::vector { opened };
    model_->operationMessage = std::string("ancien");
    model_->selectedSection = Section::scratchpad;
    // Selecting a section clears the message, so it has to be set again after the line above.
    // Opening the entry must then clear it although the scratchpad is already selected.
    model_->operationMessage = std::string("ancien");

    model_->insertion().openHistoryEntryInScratchpad(opened.id);

    ASSERT_EQ(model_->library().scratchpadNotes->size(), 1U);
    EXPECT_EQ(model_->library().scratchpadNotes->front().title, row.title);
    EXPECT_EQ(model_->library().scratchpadNotes->front().text, row.text);
    EXPECT_EQ(model_->library().selectedScratchpadNoteID->value(), model_->library().scratchpadNotes->front().id);
    EXPECT_EQ(*model_->operationMessage, std::nullopt) << "the section's observer ran although it did not change";
}

// Carriage returns and the Unicode line and paragraph separators end a line just as "\n" does, and
// a text of line breaks alone is titled "Dictée". The limit counts characters, not bytes: 59 times
// "a" plus "é" is 60 characters in 61 bytes, so "é" stays whole and "b" is cut.
INSTANTIATE_TEST_SUITE_P(Texts, LastDictationNoteTitle,
    testing::Values(TitleCase { "FirstLine", "Bonjour\nla suite", "Bonjour" },
        TitleCase { "EmptyLinesSkipped", "\n\r\nDeuxième\r", "Deuxième" },
        TitleCase { "OnlyLineBreaks", "\n\n\r\n", "Dictée" },
        TitleCase { "UnicodeLineSeparator", "\u2028Après\u2029fin", "Après" },
        TitleCase { "LongLineCut", std::string(59, 'a') + "éb" + "\nx", std::string(59, 'a') + "é" }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(LastDictation, DeletionRemovesEveryEntryWithTheIDAndShowsTheToast)
{
    auto const kept = entry("garde");
    auto const removed = entry("supprime");
    // The same entry stands on both sides of the kept one, so stopping at the first match would
    // leave a duplicate behind.
    model_->library().history = std::vector { removed, kept, removed };
    model_->insertion().deleteHistoryEntry(removed.id);
    EXPECT_EQ(*model_->library().history, std::vector { kept });
    EXPECT_EQ(savedHistory().size(), 1U);
    EXPECT_EQ(*model_->operationMessage, message("history.toast.deleted"));
    EXPECT_NE(*model_->operationMessage, "history.toast.deleted") << "the catalog has the text";
}

} // namespace
} // namespace lumora
