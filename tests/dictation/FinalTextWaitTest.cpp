/*
 * Drives dictations through the gap between a stop and the arrival of their final text, on a
 * simulated desktop with an executor whose clock the tests advance by hand. A shared helper starts
 * a dictation in the editor, lets live insertion write it, then stops it from another window, so
 * the final write waits for an activation. The parameterised suite posts a user action into that
 * wait and checks what is left. The other tests follow a second dictation, begun after the wait or
 * while the first is still finalising.
 */
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dictation/DictationStartFixture.hpp"
#include "dictation/DictationState.hpp"
#include "library/LibraryState.hpp"
#include "text/DictationDestination.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;

// A dictation whose user went to Orvalin's own window before stopping it: its text waits for the editor to come
// back to the front (0.3 s here) before it is written.
class FinalTextWait : public test::DictationStartFixture {
protected:
    // Returns with the final write still pending: no simulated time passes in here, so the caller
    // decides when the 300 ms wait runs out.
    void dictateThenStopFromOwnWindow(std::string const& text)
    {
        // The same trigger starts a dictation when none is recording and stops the one that is,
        // hence the identical call further down.
        model->dictation().handleDictationTrigger(false);
        ASSERT_TRUE(*model->dictation().isRecording) << model->authorizationMessage->value_or("");
        recognizer.deliverPartial(text);
        // Lets live insertion put the partial text in the field while the editor is still in
        // front.
        executor_.runUntilIdle();
        desk.workspace.activate(desk.own());
        // Set after the move to the own window, so that the delay applies to the editor's return
        // and not to this activation.
        desk.workspace.setActivationDelay(300ms);
        executor_.runUntilIdle();
        model->dictation().handleDictationTrigger(false);
        recognizer.deliverEnd();
    }
};

// One user action taken during the wait, with the state expected once everything has settled.
struct DuringTheWait {
    char const* name;
    std::function<void(DictationState&)> act;
    // Counts the first dictation too: 2 means the action led to another start, 1 that it did not.
    int startsAtEnd;
    std::size_t historyEntries;
    DictationStatus statusAtEnd;
    std::optional<std::string> message;
};

class FinalTextWaitActions : public FinalTextWait, public ::testing::WithParamInterface<DuringTheWait> { };

TEST_P(FinalTextWaitActions, AStartIsQueuedAndACancelWithdrawsTheText)
{
    auto const& row = GetParam();
    // Posted before the dictation begins, yet due at 100 ms on a clock that first moves in the
    // advance below. It therefore falls inside the wait, which ends at 300 ms, and the full second
    // covers both.
    executor_.postAfter(100ms, [this, &row] { row.act(model->dictation()); });
    dictateThenStopFromOwnWindow("Bonjour le monde");
    executor_.advance(1s);

    EXPECT_EQ(recognizer.starts, row.startsAtEnd);
    // Written by live insertion while recording, never a second time; a cancel cannot reach the editor to take
    // it back and says so.
    EXPECT_EQ(desk.fieldText(), "Bonjour le monde");
    // A written text leaves one entry; a cancelled one leaves none, although its live text is
    // still in the field.
    EXPECT_EQ(model->library().history->size(), row.historyEntries);
    EXPECT_EQ(*model->dictation().dictationStatus, row.statusAtEnd);
    EXPECT_FALSE(model->dictation().isWritingFinalText());
    EXPECT_EQ(*model->authorizationMessage, row.message);
}

INSTANTIATE_TEST_SUITE_P(Dictation, FinalTextWaitActions,
    ::testing::Values(
        // The shortcut brings the editor forward first, so its start follows the written text.
        DuringTheWait { "PressOfTheShortcutStartsAfterTheText",
            [](DictationState& d) { d.handleDictationTrigger(false); }, 2, 1,
            DictationStatus::phase(DictationStatus::Phase::recording), std::nullopt },
        // A start while the text is written, whatever asks for it, begins once the text is in.
        DuringTheWait { "StartFromTheMenuStartsAfterTheText", [](DictationState& d) { d.startDictation(false); }, 2, 1,
            DictationStatus::phase(DictationStatus::Phase::recording), std::nullopt },
        DuringTheWait { "CancelWithdrawsTheText", [](DictationState& d) { d.cancelDictation(); }, 1, 0,
            DictationStatus::phase(DictationStatus::Phase::cancelled),
            "La dictée est annulée pendant l’écriture de son texte : le texte déjà écrit pendant la dictée reste "
            "dans le champ, Orvalin n’a pas pu l’y reprendre. Effacez-le si vous n’en voulez pas." },
        DuringTheWait { "StartThenCancelStartsNothing",
            [](DictationState& d) {
                // The start is only queued at this point, so the cancel drops it together with the
                // waiting text and the recogniser keeps its single start.
                d.startDictation(false);
                d.cancelDictation();
            },
            1, 0, DictationStatus::phase(DictationStatus::Phase::cancelled),
            "La dictée est annulée pendant l’écriture de son texte : le texte déjà écrit pendant la dictée reste "
            "dans le champ, Orvalin n’a pas pu l’y reprendre. Effacez-le si vous n’en voulez pas." }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(FinalTextWait, TheTextIsWrittenOnceTheEditorIsBackAndTheNextDictationStartsClean)
{
    dictateThenStopFromOwnWindow("Bonjour le monde");
    // Runs the work that is already due without reaching the 300 ms activation, so the dictation
    // is caught in the middle of its wait.
    executor_.runUntilIdle();
    EXPECT_TRUE(model->dictation().isWritingFinalText());
    EXPECT_TRUE(isFinalizing());

    executor_.advance(300ms);
    EXPECT_FALSE(model->dictation().isWritingFinalText());
    EXPECT_EQ(desk.fieldText(), "Bonjour le monde");
    ASSERT_EQ(model->library().history->size(), 1U);

    // The editor is in front again; without a delay the second dictation can start and finish at
    // once.
    desk.workspace.setActivationDelay(0ns);
    model->dictation().handleDictationTrigger(false);
    ASSERT_TRUE(*model->dictation().isRecording);
    recognizer.deliverPartial("deuxième phrase");
    executor_.runUntilIdle();
    model->dictation().handleDictationTrigger(false);
    recognizer.deliverEnd();
    executor_.advance(1s);
    // The second text is joined by one space, and the first appears once: nothing of the earlier
    // live text is replaced or repeated.
    EXPECT_EQ(desk.fieldText(), "Bonjour le monde deuxième phrase");
    EXPECT_EQ(model->library().history->size(), 2U);
}

TEST_F(FinalTextWait, ADestinationPressedWhileTheLastDictationFinalisesKeepsItsDestination)
{
    std::vector<std::string> opened;
    // Records the address instead of opening it, and answers true as a successful opening would.
    model->dictation().openURL = [&opened](std::string const& url) {
        opened.push_back(url);
        return true;
    };
    model->dictation().handleDictationTrigger(false);
    recognizer.deliverPartial("première phrase");
    executor_.runUntilIdle();
    model->dictation().handleDictationTrigger(false); // stopped: the recogniser has not ended yet
    ASSERT_TRUE(isFinalizing());

    // Starting now has to close the earlier dictation first, although its recogniser never
    // delivered an end. The destination belongs to the new dictation and must survive that
    // closing.
    model->dictation().startDictation(DictationDestination::email);
    ASSERT_TRUE(*model->dictation().isRecording);
    EXPECT_EQ(desk.fieldText(), "première phrase") << "the earlier dictation ends in the editor";
    recognizer.deliverPartial("pour l’équipe");
    executor_.runUntilIdle();
    model->dictation().handleDictationTrigger(false);
    recognizer.deliverEnd();
    executor_.advance(1s);

    EXPECT_EQ(desk.fieldText(), "première phrase") << "the new dictation is sent, not typed";
    ASSERT_EQ(opened.size(), 1U);
    EXPECT_TRUE(opened[0].starts_with("mailto:")) << opened[0];
    // The destination serves one dictation, so it is cleared once used and a later dictation would
    // go to the editor again.
    EXPECT_FALSE(model->dictation().pendingDictationDestination);
}

} // namespace
} // namespace lumora
