#include "account/AccountModelFixture.hpp"

#include "account/AccountState.hpp"
#include "insertion/ExternalTextCommand.hpp"

namespace lumora::test {
namespace {

using Phase = DictationStatus::Phase;

class CommandPreviewsTest : public AccountModelTest {
protected:
    CommandPreviewsTest()
    {
        storeSession({ "access-backend-secret", "refresh-backend-secret", "ana@orvalin.test" });
        peers.backend.acceptToken("access-backend-secret");
        peers.backend.setPolishedText("Texte généré.");
    }

    void finish() { syncWait(executor, model->transformTasksIdle()); }

    static ExternalTextCommand custom(std::string instruction)
    {
        return { ExternalTextCommand::Custom { std::move(instruction) } };
    }
};

TEST_F(CommandPreviewsTest, FreeInstructionGeneratesTextWithAnUndoPreview)
{
    model->transcript = std::string("dicté");
    model->runCommandWithoutContent(custom("écris un poème"));
    EXPECT_TRUE(*model->isTransforming);
    EXPECT_EQ(*model->dictationStatus, DictationStatus::phase(Phase::finalizing));
    finish();

    EXPECT_EQ(*model->transcript, "Texte généré.");
    EXPECT_EQ((*model->transformationPreview)->original, "");
    EXPECT_EQ(*model->dictationStatus, DictationStatus::phase(Phase::idle));
    EXPECT_EQ(*model->authorizationMessage,
        std::optional<std::string>("Texte généré dans l’aperçu. Relisez-le avant de l’insérer."));
    EXPECT_FALSE(*model->isTransforming);
    auto const events = model->usageStore.loadEvents();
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
    model->runCommandWithoutContent({ ExternalTextCommand::Summarize {} });
    EXPECT_EQ(*model->dictationStatus, DictationStatus::failed("La sélection n’est plus disponible."));
    finish();
    EXPECT_TRUE(requestsTo(peers.backend, "/api/polish").empty());
}

TEST_F(CommandPreviewsTest, FailureAndPolicyAreShownAsTheStatus)
{
    peers.backend.respondWith("/api/polish", 500, R"({"error":"Service saturé."})");
    model->runCommandWithoutContent(custom("résume"));
    finish();
    EXPECT_EQ(*model->dictationStatus, DictationStatus::failed("Service saturé."));
    EXPECT_EQ(*model->authorizationMessage, std::optional<std::string>("Service saturé."));

    TeamPolicy policy;
    policy.disableCloudTranscription = true;
    model->account().teamPolicy = policy;
    model->runCommandWithoutContent(custom("résume"));
    finish();
    EXPECT_EQ(*model->dictationStatus,
        DictationStatus::failed(
            "La politique de votre organisation interdit d’envoyer du texte hors de cet appareil."));
    EXPECT_EQ(requestsTo(peers.backend, "/api/polish").size(), 1u) << "the refused request was never sent";
    EXPECT_FALSE(*model->isTransforming);
}

TEST_F(CommandPreviewsTest, LateAnswerOfAnEarlierDictationOnlyEndsTheRequest)
{
    peers.backend.answerLate("/api/polish");
    model->transcript = std::string("dicté");
    model->runCommandWithoutContent(custom("écris"));
    executor.runUntilIdle();
    waitForRequests(peers.backend, "/api/polish");

    // The user cancels and starts a new dictation meanwhile.
    model->dictationGeneration += 1;
    model->dictationStatus = DictationStatus::phase(Phase::recording);
    model->transcript = std::string("nouvelle dictée");
    peers.backend.server().releaseStalls();
    finish();

    EXPECT_FALSE(*model->isTransforming);
    EXPECT_EQ(*model->transcript, "nouvelle dictée");
    EXPECT_EQ(*model->dictationStatus, DictationStatus::phase(Phase::recording));
    EXPECT_FALSE(model->transformationPreview->has_value());
    EXPECT_TRUE(model->usageStore.loadEvents().empty());
}

TEST_F(CommandPreviewsTest, TriggerWordsAreTrimmedLowerCasedAndBounded)
{
    model->setCommandTriggerWords(
        " Orvalin ,  HEY Lumora,, " + std::string(33, 'x') + "," + std::string(32, 'y') + ", \n ,Écris");
    EXPECT_EQ(*model->commandTriggerWords,
        (std::vector<std::string> { "orvalin", "hey lumora", std::string(32, 'y'), "écris" }));
}

TEST_F(CommandPreviewsTest, ScopeHintsAndSelectionContext)
{
    EXPECT_FALSE(model->hasSelectionCommandContext());
    EXPECT_EQ(
        model->commandScopeHint(" \n"), "Instruction libre détectée : le texte sera généré dans un aperçu local.");
    EXPECT_EQ(
        model->commandScopeHint("texte"), "Commande sur le texte dicté : un aperçu sera demandé avant toute écriture.");

    FocusedTextContext context;
    context.selectedText = "";
    model->focusedTextContext = context;
    EXPECT_FALSE(model->hasSelectionCommandContext());
    context.selectedText = "choisi";
    model->focusedTextContext = context;
    EXPECT_TRUE(model->hasSelectionCommandContext());
    EXPECT_EQ(
        model->commandScopeHint("texte"), "Commande sur la sélection : un aperçu sera demandé avant toute écriture.");

    model->focusedTextContext = std::nullopt;
    model->commandModeArmed = true;
    EXPECT_TRUE(model->hasSelectionCommandContext());
}

} // namespace
} // namespace lumora::test
