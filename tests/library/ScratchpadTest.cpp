#include <gtest/gtest.h>

#include "library/LibraryModelFixture.hpp"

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
    for (auto const& c : { Case { "", "Nouvelle note" }, Case { "  \n ", "Nouvelle note" },
             Case { "\n\n" + longLine + "\nsuite", std::string(60, 'x') }, Case { "  indent\nb", "  indent" } }) {
        auto model = makeModel();
        model->scratchpad = c.loose;
        model->reconcileScratchpadNotes();
        ASSERT_EQ(model->scratchpadNotes->size(), 1u) << c.loose;
        auto const& note = model->scratchpadNotes->front();
        EXPECT_EQ(note.title, c.title);
        EXPECT_EQ(note.text, c.loose) << "the text keeps its empty lines";
        EXPECT_EQ(*model->selectedScratchpadNoteID, note.id);
        EXPECT_FALSE(note.syncExtras.has_value());
    }
}

TEST_F(ScratchpadTest, ReconcilingReplacesAMissingSelectionByTheFirstNote)
{
    auto model = makeModel();
    model->createScratchpadNote();
    model->setScratchpadText("second");
    model->createScratchpadNote();
    model->setScratchpadText("first");
    model->selectedScratchpadNoteID = UUID::random();
    model->scratchpad = std::string("stale");
    model->reconcileScratchpadNotes();
    EXPECT_EQ(*model->selectedScratchpadNoteID, model->scratchpadNotes->front().id);
    EXPECT_EQ(*model->scratchpad, "first");
}

TEST_F(ScratchpadTest, NewNotesGoToTheHeadAndSelectingKeepsTheOrder)
{
    auto model = loadedModel();
    model->createScratchpadNote();
    model->setScratchpadText("older");
    auto const older = **model->selectedScratchpadNoteID;
    model->createScratchpadNote();
    auto const newer = **model->selectedScratchpadNoteID;
    EXPECT_EQ(model->scratchpadNotes->front().id, newer);
    EXPECT_EQ(model->scratchpadNotes->front().title, "Nouvelle note");
    EXPECT_EQ(*model->scratchpad, "");

    model->selectScratchpadNote(older);
    EXPECT_EQ(*model->scratchpad, "older");
    EXPECT_EQ(model->scratchpadNotes->front().id, newer);
    model->selectScratchpadNote(UUID::random());
    EXPECT_EQ(**model->selectedScratchpadNoteID, older);
    EXPECT_NE(readDocument().find("older"), std::string::npos) << "every change is saved";
}

TEST_F(ScratchpadTest, RenamingTrimsCutsAndNamesBlankTitles)
{
    auto model = loadedModel();
    model->createScratchpadNote();
    model->renameSelectedScratchpadNote("   \n ");
    EXPECT_EQ(model->scratchpadNotes->front().title, "Sans titre");
    model->renameSelectedScratchpadNote("  " + std::string(100, 'e') + "  ");
    EXPECT_EQ(model->scratchpadNotes->front().title, std::string(80, 'e'));
    model->renameSelectedScratchpadNote(std::string(90, 'x') + "é");
    EXPECT_EQ(model->scratchpadNotes->front().title, std::string(80, 'x'));
}

TEST_F(ScratchpadTest, SavingAVersionTwiceStoresOneAndTheFiftyFirstPushesTheOldestOut)
{
    auto model = loadedModel();
    model->createScratchpadNote();
    model->setScratchpadText("v0");
    model->saveScratchpadVersion();
    EXPECT_EQ(*model->operationMessage, message("scratchpad.toast.versionSaved"));
    model->operationMessage = std::nullopt;
    model->saveScratchpadVersion();
    EXPECT_EQ(model->scratchpadNotes->front().versions.size(), 1u);
    EXPECT_FALSE(model->operationMessage->has_value());

    for (int i = 1; i <= 50; ++i) {
        model->setScratchpadText("v" + std::to_string(i));
        model->saveScratchpadVersion();
    }
    auto const& versions = model->scratchpadNotes->front().versions;
    ASSERT_EQ(versions.size(), 50u);
    EXPECT_EQ(versions.front().text, "v50");
    EXPECT_EQ(versions.back().text, "v1");
}

TEST_F(ScratchpadTest, RestoringFirstSavesTheCurrentStateSoItCanBeRestoredInTurn)
{
    auto model = loadedModel();
    model->createScratchpadNote();
    model->setScratchpadText("draft one");
    model->saveScratchpadVersion();
    auto const first = model->scratchpadNotes->front().versions.front().id;
    model->setScratchpadText("draft two");

    model->restoreScratchpadVersion(first);
    EXPECT_EQ(*model->scratchpad, "draft one");
    auto const& note = model->scratchpadNotes->front();
    EXPECT_EQ(note.text, "draft one");
    ASSERT_EQ(note.versions.size(), 2u);
    EXPECT_EQ(note.versions.front().text, "draft two");

    model->restoreScratchpadVersion(note.versions.front().id);
    EXPECT_EQ(*model->scratchpad, "draft two");
}

TEST_F(ScratchpadTest, DeletingTheOnlyNoteLeavesANewEmptyNote)
{
    auto model = loadedModel();
    model->setScratchpadText("only");
    auto const only = **model->selectedScratchpadNoteID;
    model->deleteSelectedScratchpadNote();
    ASSERT_EQ(model->scratchpadNotes->size(), 1u);
    EXPECT_NE(model->scratchpadNotes->front().id, only);
    EXPECT_EQ(model->scratchpadNotes->front().title, "Nouvelle note");
    EXPECT_EQ(*model->selectedScratchpadNoteID, model->scratchpadNotes->front().id);
    EXPECT_EQ(*model->scratchpad, "");
}

TEST_F(ScratchpadTest, LoadingADocumentWithoutNotesReconcilesItsLooseText)
{
    auto model = loadedModel();
    model->scratchpad = std::string("kept text");
    model->scratchpadNotes = std::vector<ScratchpadNote> {};
    model->saveLibrary();

    auto reloaded = loadedModel();
    ASSERT_EQ(reloaded->scratchpadNotes->size(), 1u);
    EXPECT_EQ(reloaded->scratchpadNotes->front().title, "kept text");
    EXPECT_EQ(*reloaded->scratchpad, "kept text");
}

} // namespace
} // namespace lumora::test
