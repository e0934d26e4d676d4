/*
 * Drives the commands that run with no selected content through the model, against a fake backend,
 * and checks what the user ends up seeing. A test calls runCommandWithoutContent, may look at the
 * state set before the request is answered, then calls finish and checks the transcript, preview,
 * status, message, usage events and requests sent. The later tests cover the trigger words and the
 * hints that tell the user what a command will act on.
 */
#include "account/AccountModelFixture.hpp"

#include "account/AccountState.hpp"
#include "dictation/DictationState.hpp"
#include "insertion/ExternalTextCommand.hpp"
#include "insertion/InsertionState.hpp"

namespace lumora::test {
namespace {

using Phase = DictationStatus::Phase;

class CommandPreviewsTest : public AccountModelTest {
protected:
    // The session is stored and its token made known to the backend, so that requests to the
    // polish endpoint are answered with the generated text.
    CommandPreviewsTest()
    {
        storeSession({ "access-backend-secret", "refresh-backend-secret", "ana@orvalin.test" });
        peers.backend.acceptToken("access-backend-secret");
        peers.backend.setPolishedText("Texte généré.");
    }

    // Runs the executor until the model reports no transformation still under way; results are
    // checked after this.
    void finish() { syncWait(executor, model->insertion().transformTasksIdle()); }

    static ExternalTextCommand custom(std::string instruction)
    {
        return { ExternalTextCommand::Custom { std::move(instruction) } };
    }
};

TEST_F(CommandPreviewsTest, FreeInstructionGeneratesTextWithAnUndoPreview)
{
    model->dictation().transcript = std::string("dicté");
    model->insertion().runCommandWithoutContent(custom("écris un poème"));
    // Checked before finish, so these two lines cover what the call itself sets while the answer
    // is still pending.
    EXPECT_TRUE(*model->insertion().isTransforming);
    EXPECT_EQ(*model->dictation().dictationStatus, DictationStatus::phase(Phase::finalizing));
    finish();

    EXPECT_EQ(*model->dictation().transcript, "Texte généré.");
    // The dictated text is neither sent nor kept as the original: the request's text is empty and
    // so is the preview's original, while the generated text takes the transcript's place.
    EXPECT_EQ((*model->insertion().transformationPreview)->original, "");
    EXPECT_EQ(*model->dictation().dictationStatus, DictationStatus::phase(Phase::idle));
    EXPECT_EQ(*model->authorizationMessage,
        std::optional<std::string>("Texte généré dans l’aperçu. Relisez-le avant de l’insérer."));
    EXPECT_FALSE(*model->insertion().isTransforming);
    auto const events = model->usageStore.loadEvents();
    // Stops the test here if the count is wrong, since the lines below index the first event.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, LocalUsageEvent::Kind::commandPreview);
    EXPECT_EQ(events[0].outcome, "generated");
    auto const body = nlohmann::json::parse(requestsTo(peers.backend, "/api/polish").at(0).body);
    EXPECT_EQ(body["text"], "");
    EXPECT_EQ(body["action"], "generate");
    EXPECT_EQ(body["instruction"], "écris un poème");
}

TEST_F(CommandPreviewsTest, BuiltInCommandWithNothingToActOnFailsWithoutRequest)
{
    model->insertion().runCommandWithoutContent({ ExternalTextCommand::Summarize {} });
    // The failure is there as soon as the call returns. Running finish afterwards gives a stray
    // request the chance to show up before the list is checked.
    EXPECT_EQ(*model->dictation().dictationStatus, DictationStatus::failed("La sélection n’est plus disponible."));
    finish();
    EXPECT_TRUE(requestsTo(peers.backend, "/api/polish").empty());
}

TEST_F(CommandPreviewsTest, FailureAndPolicyAreShownAsTheStatus)
{
    peers.backend.respondWith("/api/polish", 500, R"({"error":"Service saturé."})");
    model->insertion().runCommandWithoutContent(custom("résume"));
    finish();
    // The service's own error text is shown both as the status and as the message.
    EXPECT_EQ(*model->dictation().dictationStatus, DictationStatus::failed("Service saturé."));
    EXPECT_EQ(*model->authorizationMessage, std::optional<std::string>("Service saturé."));

    TeamPolicy policy;
    // The instruction stays the same, so the policy alone explains the new outcome. The request
    // count stays at 1, from the first half of the test.
    policy.disableCloudTranscription = true;
    model->account().teamPolicy = policy;
    model->insertion().runCommandWithoutContent(custom("résume"));
    finish();
    EXPECT_EQ(*model->dictation().dictationStatus,
        DictationStatus::failed(
            "La politique de votre organisation interdit d’envoyer du texte hors de cet appareil."));
    EXPECT_EQ(requestsTo(peers.backend, "/api/polish").size(), 1u) << "the refused request was never sent";
    EXPECT_FALSE(*model->insertion().isTransforming);
}

TEST_F(CommandPreviewsTest, LateAnswerOfAnEarlierDictationOnlyEndsTheRequest)
{
    peers.backend.answerLate("/api/polish");
    model->dictation().transcript = std::string("dicté");
    model->insertion().runCommandWithoutContent(custom("écris"));
    // Running the executor sends the request, and the wait makes sure that the server holds it.
    // Without both, the dictation could be replaced before any request was in flight.
    executor.runUntilIdle();
    waitForRequests(peers.backend, "/api/polish");

    // The user cancels and starts a new dictation meanwhile.
    model->dictation().dictationGeneration += 1;
    model->dictation().dictationStatus = DictationStatus::phase(Phase::recording);
    model->dictation().transcript = std::string("nouvelle dictée");
    // The held answer is let go only now, when the generation is one higher than at the time of
    // the request.
    peers.backend.server().releaseStalls();
    finish();

    // The busy flag must fall even for an outdated answer. Everything that belongs to the new
    // dictation stays as it was, and no usage event is recorded.
    EXPECT_FALSE(*model->insertion().isTransforming);
    EXPECT_EQ(*model->dictation().transcript, "nouvelle dictée");
    EXPECT_EQ(*model->dictation().dictationStatus, DictationStatus::phase(Phase::recording));
    EXPECT_FALSE(model->insertion().transformationPreview->has_value());
    EXPECT_TRUE(model->usageStore.loadEvents().empty());
}

TEST_F(CommandPreviewsTest, TriggerWordsAreTrimmedLowerCasedAndBounded)
{
    // Split at commas, " Orvalin " becomes "orvalin", and entries that are empty or blank vanish.
    // The word of 33 letters is dropped while the one of 32 is kept, which fixes the limit.
    // "Écris" shows that lower-casing covers accented letters, and the order of entry is kept.
    model->insertion().setCommandTriggerWords(
        " Orvalin ,  HEY Lumora,, " + std::string(33, 'x') + "," + std::string(32, 'y') + ", \n ,Écris");
    EXPECT_EQ(*model->dictation().commandTriggerWords,
        (std::vector<std::string> { "orvalin", "hey lumora", std::string(32, 'y'), "écris" }));
}

TEST_F(CommandPreviewsTest, ScopeHintsAndSelectionContext)
{
    // Text made of blanks counts as no dictated text, so the hint speaks of a free instruction.
    EXPECT_FALSE(model->insertion().hasSelectionCommandContext());
    EXPECT_EQ(model->insertion().commandScopeHint(" \n"),
        "Instruction libre détectée : le texte sera généré dans un aperçu local.");
    EXPECT_EQ(model->insertion().commandScopeHint("texte"),
        "Commande sur le texte dicté : un aperçu sera demandé avant toute écriture.");

    FocusedTextContext context;
    // An empty selection counts as none, although a focused text context exists.
    context.selectedText = "";
    model->dictation().focusedTextContext = context;
    EXPECT_FALSE(model->insertion().hasSelectionCommandContext());
    context.selectedText = "choisi";
    model->dictation().focusedTextContext = context;
    EXPECT_TRUE(model->insertion().hasSelectionCommandContext());
    EXPECT_EQ(model->insertion().commandScopeHint("texte"),
        "Commande sur la sélection : un aperçu sera demandé avant toute écriture.");

    model->dictation().focusedTextContext = std::nullopt;
    // Armed command mode is enough by itself, with no focused text at all.
    model->dictation().commandModeArmed = true;
    EXPECT_TRUE(model->insertion().hasSelectionCommandContext());
}

} // namespace
} // namespace lumora::test
