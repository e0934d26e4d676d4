/*
 * Checks the scratchpad's notes, their saved versions and the text being edited. Three fields have
 * to agree: the loose text, the list of notes and the selected note's ID. The model's operations
 * keep them in step and save the result, while reconciling repairs them when they disagree. The
 * tests assign these fields directly only to create such a disagreement.
 */
#include <gtest/gtest.h>

#include "library/LibraryModelFixture.hpp"
#include "library/LibraryState.hpp"

namespace lumora::test {
namespace {

class ScratchpadTest : public LibraryModelFixture { };

TEST_F(ScratchpadTest, ReconcilingMakesOneNoteFromTheLooseText)
{
    struct Case {
        std::string loose;
        std::string title;
    };
    std::string const longLine(70, 'x');
    // The title is the first line with content, cut to 60 characters: two empty lines and 70 x
    // give 60 x. Leading spaces stay, as in "  indent", and text that is all blank gets the
    // default title.
    for (auto const& c : { Case { "", "Nouvelle note" }, Case { "  \n ", "Nouvelle note" },
             Case { "\n\n" + longLine + "\nsuite", std::string(60, 'x') }, Case { "  indent\nb", "  indent" } }) {
        auto model = makeModel();
        model->library().scratchpad = c.loose;
        model->library().reconcileScratchpadNotes();
        ASSERT_EQ(model->library().scratchpadNotes->size(), 1u) << c.loose;
        auto const& note = model->library().scratchpadNotes->front();
        EXPECT_EQ(note.title, c.title);
        EXPECT_EQ(note.text, c.loose) << "the text keeps its empty lines";
        EXPECT_EQ(*model->library().selectedScratchpadNoteID, note.id);
        EXPECT_FALSE(note.syncExtras.has_value());
    }
}

TEST_F(ScratchpadTest, ReconcilingReplacesAMissingSelectionByTheFirstNote)
{
    auto model = makeModel();
    model->library().createScratchpadNote();
    // A new note is selected as soon as it is created, so this text belongs to the note made just
    // before.
    model->library().setScratchpadText("second");
    model->library().createScratchpadNote();
    model->library().setScratchpadText("first");
    // A random ID matches no note. Since notes exist, the list wins: the first one is selected and
    // its text replaces "stale", whereas loose text becomes a note only when the list is empty.
    model->library().selectedScratchpadNoteID = UUID::random();
    model->library().scratchpad = std::string("stale");
    model->library().reconcileScratchpadNotes();
    EXPECT_EQ(*model->library().selectedScratchpadNoteID, model->library().scratchpadNotes->front().id);
    EXPECT_EQ(*model->library().scratchpad, "first");
}

TEST_F(ScratchpadTest, NewNotesGoToTheHeadAndSelectingKeepsTheOrder)
{
    auto model = loadedModel();
    model->library().createScratchpadNote();
    model->library().setScratchpadText("older");
    // The first * reads the model's field and the second the optional inside it, so a note must be
    // selected here.
    auto const older = **model->library().selectedScratchpadNoteID;
    model->library().createScratchpadNote();
    auto const newer = **model->library().selectedScratchpadNoteID;
    EXPECT_EQ(model->library().scratchpadNotes->front().id, newer);
    EXPECT_EQ(model->library().scratchpadNotes->front().title, "Nouvelle note");
    // The new note is empty, and the text being edited follows the selection.
    EXPECT_EQ(*model->library().scratchpad, "");

    model->library().selectScratchpadNote(older);
    EXPECT_EQ(*model->library().scratchpad, "older");
    EXPECT_EQ(model->library().scratchpadNotes->front().id, newer);
    // An unknown ID is ignored and the selection stays where it was.
    model->library().selectScratchpadNote(UUID::random());
    EXPECT_EQ(**model->library().selectedScratchpadNoteID, older);
    EXPECT_NE(readDocument().find("older"), std::string::npos) << "every change is saved";
}

TEST_F(ScratchpadTest, RenamingTrimsCutsAndNamesBlankTitles)
{
    auto model = loadedModel();
    model->library().createScratchpadNote();
    // A blank rename gives "Sans titre", not the "Nouvelle note" of a note that was never named.
    model->library().renameSelectedScratchpadNote("   \n ");
    EXPECT_EQ(model->library().scratchpadNotes->front().title, "Sans titre");
    // Trimming comes before the cut to 80. The other way round, the two leading spaces would use
    // up part of the limit and leave 78 letters.
    model->library().renameSelectedScratchpadNote("  " + std::string(100, 'e') + "  ");
    EXPECT_EQ(model->library().scratchpadNotes->front().title, std::string(80, 'e'));
    model->library().renameSelectedScratchpadNote(std::string(90, 'x') + "é");
    EXPECT_EQ(model->library().scratchpadNotes->front().title, std::string(80, 'x'));
}

TEST_F(ScratchpadTest, SavingAVersionTwiceStoresOneAndTheFiftyFirstPushesTheOldestOut)
{
    auto model = loadedModel();
    model->library().createScratchpadNote();
    model->library().setScratchpadText("v0");
    model->library().saveScratchpadVersion();
    EXPECT_EQ(*model->operationMessage, message("scratchpad.toast.versionSaved"));
    // Cleared so that a second message would be noticed. The text still equals the latest version,
    // so saving again stores nothing and says nothing.
    model->operationMessage = std::nullopt;
    model->library().saveScratchpadVersion();
    EXPECT_EQ(model->library().scratchpadNotes->front().versions.size(), 1u);
    EXPECT_FALSE(model->operationMessage->has_value());

    // With v0 already stored, these 50 saves make 51 versions. The limit is 50 and the newest
    // comes first, so v0 drops off the end and v1 is the oldest left.
    for (int i = 1; i <= 50; ++i) {
        model->library().setScratchpadText(std::string("v").append(std::to_string(i)));
        model->library().saveScratchpadVersion();
    }
    auto const& versions = model->library().scratchpadNotes->front().versions;
    ASSERT_EQ(versions.size(), 50u);
    EXPECT_EQ(versions.front().text, "v50");
    EXPECT_EQ(versions.back().text, "v1");
}

TEST_F(ScratchpadTest, RestoringFirstSavesTheCurrentStateSoItCanBeRestoredInTurn)
{
    auto model = loadedModel();
    model->library().createScratchpadNote();
    model->library().setScratchpadText("draft one");
    model->library().saveScratchpadVersion();
    // Copied by value, because restoring adds a version at the front of the list.
    auto const first = model->library().scratchpadNotes->front().versions.front().id;
    model->library().setScratchpadText("draft two");

    // The unsaved "draft two" is stored as a version before "draft one" replaces it, which makes
    // two versions with "draft two" in front.
    model->library().restoreScratchpadVersion(first);
    EXPECT_EQ(*model->library().scratchpad, "draft one");
    auto const& note = model->library().scratchpadNotes->front();
    EXPECT_EQ(note.text, "draft one");
    ASSERT_EQ(note.versions.size(), 2u);
    EXPECT_EQ(note.versions.front().text, "draft two");

    model->library().restoreScratchpadVersion(note.versions.front().id);
    EXPECT_EQ(*model->library().scratchpad, "draft two");
}

TEST_F(ScratchpadTest, DeletingTheOnlyNoteLeavesANewEmptyNote)
{
    auto model = loadedModel();
    // No note is created first: a loaded model already has one selected, and the text goes into
    // it.
    model->library().setScratchpadText("only");
    auto const only = **model->library().selectedScratchpadNoteID;
    model->library().deleteSelectedScratchpadNote();
    ASSERT_EQ(model->library().scratchpadNotes->size(), 1u);
    // The IDs must differ, which shows that the note was replaced and not merely emptied.
    EXPECT_NE(model->library().scratchpadNotes->front().id, only);
    EXPECT_EQ(model->library().scratchpadNotes->front().title, "Nouvelle note");
    EXPECT_EQ(*model->library().selectedScratchpadNoteID, model->library().scratchpadNotes->front().id);
    EXPECT_EQ(*model->library().scratchpad, "");
}

TEST_F(ScratchpadTest, LoadingADocumentWithoutNotesReconcilesItsLooseText)
{
    auto model = loadedModel();
    model->library().scratchpad = std::string("kept text");
    // With the list emptied, the saved document holds only loose text. Loading has to turn it into
    // a note without a separate call to reconcile.
    model->library().scratchpadNotes = std::vector<ScratchpadNote> {};
    model->library().saveLibrary();

    auto reloaded = loadedModel();
    ASSERT_EQ(reloaded->library().scratchpadNotes->size(), 1u);
    EXPECT_EQ(reloaded->library().scratchpadNotes->front().title, "kept text");
    EXPECT_EQ(*reloaded->library().scratchpad, "kept text");
}

} // namespace
} // namespace lumora::test
