/*
 * Checks that repasting takes the newest history entry, puts it into the target application and
 * reports the outcome through the operation message and the insertion status. Each test sets up
 * its own history and target, then calls repasteLastDictation on the model and reads the simulated
 * desktop.
 */
#include <gtest/gtest.h>

#include "dictation/DictationState.hpp"
#include "insertion/InsertionModelFixture.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "text/InsertionStatusMessages.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;

class Repaste : public test::InsertionModelFixture {
protected:
    Transcript entry(std::string text)
    {
        Transcript transcript;
        transcript.id = UUID::random();
        transcript.date = startDate();
        transcript.text = std::move(text);
        transcript.insertionResult = "pasted";
        return transcript;
    }
};

TEST_F(Repaste, AnEmptyHistoryOnlySaysSo)
{
    // An equal change count proves that nothing was written at all, not even written and then put
    // back.
    auto const count = desk.pasteboard.changeCount();
    model->insertion().repasteLastDictation();
    EXPECT_EQ(*model->operationMessage, "Aucune dictée à recoller : l’historique est vide.");
    EXPECT_EQ(desk.pasteboard.changeCount(), count);
}

TEST_F(Repaste, TheNewestEntryGoesBackIntoTheTarget)
{
    model->library().history = std::vector { entry("Dernière"), entry("Ancienne") };
    // The inserter refuses to paste while the own application is in front, so the editor has to
    // come forward again before the text can reach its field.
    switchTo(desk.own());

    model->insertion().repasteLastDictation();

    EXPECT_EQ(desk.fieldText(), "Dernière");
    EXPECT_EQ(*model->operationMessage, "Dernière dictée recollée.");
    EXPECT_EQ(*model->insertion().insertionStatus,
        makeDictationInsertionStatus(TextInsertionResult::pasted, editorApplication()));
    // A repaste leaves no usage event and no insertion diagnostic behind.
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(model->insertion().insertionDiagnostics->empty());
    executor_.advance(1s);
    EXPECT_EQ(desk.copied(), "avant");
}

TEST_F(Repaste, ATargetThatIsNotRunningGetsOnlyTheRefusal)
{
    model->library().history = std::vector { entry("Dernière") };
    model->dictation().targetApplication = FocusedApplication { "Notes", "com.example.notes" };
    // Copied by value before the call, so the comparison below shows that a refusal changes the
    // operation message and leaves the insertion status as it was.
    auto const status = *model->insertion().insertionStatus;

    model->insertion().repasteLastDictation();

    EXPECT_EQ(
        *model->operationMessage, "Le champ focus a refusé l’insertion. Le texte reste disponible dans l’historique.");
    EXPECT_EQ(*model->insertion().insertionStatus, status);
    EXPECT_EQ(desk.fieldText(), "");
}

} // namespace
} // namespace lumora
