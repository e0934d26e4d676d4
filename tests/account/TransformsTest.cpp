/*
 * Drives the AI text transformations of a signed-in model against a loopback backend, from the
 * call on the insertion state to the HTTP body sent and the text, preview and messages left
 * behind. The transformations run as tasks: a call starts one, finish() runs the executor until
 * they are idle, and then the results and recorded requests can be read. Refusals are decided
 * before anything is sent, so these tests also check that the backend received no polish request.
 */
#include "account/AccountModelFixture.hpp"

#include "account/AccountState.hpp"
#include "account/PolishAction.hpp"
#include "dictation/ConfiguredCloudService.hpp"
#include "dictation/DictationState.hpp"
#include "dictation/EngineState.hpp"
#include "insertion/InsertionState.hpp"
#include "insertion/TextCommand.hpp"
#include "library/LibraryState.hpp"

namespace lumora::test {
namespace {

// Expected wherever text would leave the device under a forbidding policy. Refused dictation
// consent has a different wording, spelled out in its own test.
constexpr char const* policyText
    = "La politique de votre organisation interdit d’envoyer du texte hors de cet appareil.";

// A signed-in model whose AI requests reach the loopback backend's "api/polish".
class TransformsTest : public AccountModelTest {
protected:
    // The stored session and the backend share one access token, so requests are accepted unless a
    // test scripts another answer. The email is set directly on the account state, without a
    // sign-in.
    TransformsTest()
    {
        storeSession({ "access-backend-secret", "refresh-backend-secret", "ana@orvalin.test" });
        peers.backend.acceptToken("access-backend-secret");
        model->account().accountEmail = std::string("ana@orvalin.test");
        model->library().writingSamples = std::vector<WritingSample> { { UUID::random(), "Lettre", "Chère Ana, ..." } };
        peers.backend.setPolishedText("Texte poli.");
    }

    // Must come before reading any result of a transformation. It also gives a task started by
    // mistake the chance to send its request, which makes a later check for no requests
    // meaningful.
    void finish() { syncWait(executor, model->insertion().transformTasksIdle()); }

    std::vector<RecordedRequest> polishRequests() { return requestsTo(peers.backend, "/api/polish"); }
};

TEST_F(TransformsTest, AITransformReplacesTheTranscriptWithAnUndoPreview)
{
    model->dictation().transcript = std::string(" bonjour ");
    model->insertion().runAITransform(PolishAction::custom, std::string("abc"));
    // Read before finish(): the flag and the identity are set by the call itself, while the
    // request is still pending. The identity joins action and instruction, here "custom" and "abc"
    // into "custom#abc".
    EXPECT_TRUE(*model->insertion().isTransforming);
    EXPECT_EQ(*model->insertion().activeTransformIdentity, std::optional<std::string>("custom#abc"));
    finish();

    EXPECT_EQ(*model->dictation().transcript, "Texte poli.");
    ASSERT_TRUE(model->insertion().transformationPreview->has_value());
    // The preview keeps the source with its surrounding spaces, so that undoing can restore the
    // text exactly. The same untrimmed text is what goes to the backend.
    EXPECT_EQ((*model->insertion().transformationPreview)->original, " bonjour ") << "the untrimmed source";
    EXPECT_EQ((*model->insertion().transformationPreview)->destination, Section::home);
    EXPECT_EQ(*model->operationMessage, std::optional<std::string>("Texte remplacé. Vous pouvez encore annuler."));
    EXPECT_FALSE(*model->insertion().isTransforming);
    EXPECT_FALSE(model->insertion().activeTransformIdentity->has_value());

    auto const sent = polishRequests();
    ASSERT_EQ(sent.size(), 1u);
    auto const body = nlohmann::json::parse(sent[0].body);
    EXPECT_EQ(body["text"], " bonjour ");
    EXPECT_EQ(body["action"], "custom");
    EXPECT_EQ(body["instruction"], "abc");
    EXPECT_EQ(body["style"], "Clair");
    // Braces around one string make a JSON array of one element. Only the text of the writing
    // sample is sent, not its title "Lettre".
    EXPECT_EQ(body["writingSamples"], nlohmann::json { "Chère Ana, ..." });
    EXPECT_FALSE(body.contains("developerContext"));
}

TEST_F(TransformsTest, WithTheScratchpadShownTheScratchpadIsTheSource)
{
    // Both texts are filled so the test can tell which one was used: the selected section decides
    // the source, and the result goes back to the same place.
    model->dictation().transcript = std::string("transcription");
    model->library().scratchpad = std::string("brouillon");
    model->selectedSection = Section::scratchpad;
    model->insertion().applyTextCommand(TextCommand::summarize);
    finish();
    EXPECT_EQ(*model->library().scratchpad, "Texte poli.");
    EXPECT_EQ(*model->dictation().transcript, "transcription");
    // at(0) throws when no request was recorded, so the test fails cleanly instead of reading past
    // the end.
    EXPECT_EQ(nlohmann::json::parse(polishRequests().at(0).body)["action"], "summarize");
    EXPECT_EQ((*model->insertion().transformationPreview)->destination, Section::scratchpad);
}

TEST_F(TransformsTest, RefusalsAndFailuresLeaveTheTextAsItWas)
{
    struct Case {
        char const* name;
        std::string transcript;
        std::optional<std::string> account;
        std::string backend;
        std::string message;
    };
    // Each row has its own message, which shows the reason for the refusal as well as the refusal
    // itself.
    Case const cases[] {
        { "blank text", " \n ", "ana@orvalin.test", peers.backend.baseURL(),
            "Ajoutez du texte avant de lancer une transformation." },
        { "signed out", "texte", std::nullopt, peers.backend.baseURL(),
            "Connectez-vous pour utiliser les transformations IA." },
        { "backend unusable", "texte", "", "http://api.orvalin.test", "Configurez l’URL du backend dans Réglages." },
    };
    for (auto const& c : cases) {
        model->dictation().transcript = c.transcript;
        model->account().accountEmail = c.account;
        model->account().backendURL = c.backend;
        model->insertion().runAITransform(PolishAction::concise, std::nullopt);
        // The message is checked without finish(), since a refusal is reported by the call itself
        // and starts no transformation.
        EXPECT_EQ(*model->operationMessage, std::optional<std::string>(c.message)) << c.name;
        EXPECT_FALSE(*model->insertion().isTransforming) << c.name;
    }
    finish();
    EXPECT_TRUE(polishRequests().empty());

    // Puts back a usable account, backend and text, so that the failure that follows can come only
    // from the backend's answer.
    model->account().accountEmail = std::string("ana@orvalin.test");
    model->account().backendURL = peers.backend.baseURL();
    model->dictation().transcript = std::string("texte");
    peers.backend.respondWith("/api/polish", 500, R"({"error":"Quota dépassé."})");
    model->insertion().runAITransform(PolishAction::concise, std::nullopt);
    finish();
    // The "error" text in the backend's JSON reply is shown to the user as it is.
    EXPECT_EQ(*model->operationMessage, std::optional<std::string>("Quota dépassé."));
    EXPECT_EQ(*model->dictation().transcript, "texte");
    EXPECT_FALSE(model->insertion().transformationPreview->has_value());
    EXPECT_FALSE(*model->insertion().isTransforming);
}

TEST_F(TransformsTest, TranscriptPolishedOnDemandGoesToTheHistory)
{
    // Text made only of white space counts as empty, so polishing does not even begin.
    model->dictation().transcript = std::string(" \n\n ");
    model->insertion().polishTranscript();
    EXPECT_FALSE(*model->insertion().isPolishing);

    model->dictation().transcript = std::string("texte brut");
    // One default correction is enough to show that polishing clears the list, whose entries
    // described the text just replaced.
    model->insertion().appliedCorrections = std::vector<AppliedDictationCorrection> { {} };
    model->insertion().polishTranscript();
    EXPECT_TRUE(*model->insertion().isPolishing);
    finish();
    EXPECT_EQ(*model->dictation().transcript, "Texte poli.");
    EXPECT_EQ((*model->insertion().transformationPreview)->original, "texte brut");
    EXPECT_TRUE(model->insertion().appliedCorrections->empty());
    ASSERT_EQ(model->library().history->size(), 1u);
    EXPECT_EQ(model->library().history->front().text, "Texte poli.");
    // The polished text was stored but not inserted into an application, so its history entry
    // carries no insertion result.
    EXPECT_FALSE(model->library().history->front().insertionResult.has_value());
    EXPECT_FALSE(*model->insertion().isPolishing);
    EXPECT_EQ(nlohmann::json::parse(polishRequests().at(0).body)["action"], "polish");

    // This body is not JSON, so the message is built from the status code instead. The failure
    // must leave the earlier polished text in place and add no second history entry.
    peers.backend.respondWith("/api/polish", 401, "refusé");
    model->insertion().polishTranscript();
    finish();
    EXPECT_EQ(*model->authorizationMessage, std::optional<std::string>("La requête OpenAI a échoué (HTTP 401)."));
    EXPECT_EQ(*model->dictation().transcript, "Texte poli.");
    EXPECT_EQ(model->library().history->size(), 1u);
    EXPECT_FALSE(*model->insertion().isPolishing);
}

TEST_F(TransformsTest, PolicyForbiddingTextOffTheDeviceStopsEveryPathBeforeSending)
{
    TeamPolicy policy;
    policy.disableCloudTranscription = true;
    model->account().teamPolicy = policy;
    model->dictation().transcript = std::string("texte");

    model->insertion().runAITransform(PolishAction::email, std::nullopt);
    finish();
    // The two paths report in different places: a transformation through operationMessage,
    // polishing on demand through authorizationMessage.
    EXPECT_EQ(*model->operationMessage, std::optional<std::string>(policyText)) << "AI transform";
    EXPECT_EQ(*model->dictation().transcript, "texte");

    model->insertion().polishTranscript();
    finish();
    EXPECT_EQ(*model->authorizationMessage, std::optional<std::string>(policyText)) << "polishing on demand";
    EXPECT_EQ(*model->dictation().transcript, "texte");

    EXPECT_TRUE(polishRequests().empty());
}

TEST_F(TransformsTest, CustomTransformShortcutChecksReadinessConsentAndPolicyFirst)
{
    model->library().customTransforms
        = std::vector<CustomTransform> { { UUID::random(), "Résumé", "résume", std::nullopt } };
    auto const id = model->library().customTransforms->front().id;
    TeamPolicy forbidding;
    forbidding.disableCloudTranscription = true;
    struct Case {
        char const* name;
        std::optional<std::string> account;
        bool consent;
        TeamPolicy policy;
        std::string message;
    };
    // The second row lacks consent and is also under a forbidding policy, and the consent message
    // wins, so consent is checked before policy. The last row passes the account, consent and
    // policy checks and stops only because no text is selected.
    Case const cases[] {
        { "signed out", std::nullopt, true, {}, "Connectez-vous pour utiliser les transformations IA." },
        { "no consent, even under a policy", "ana@orvalin.test", false, forbidding,
            "La transformation IA fait sortir le texte de cet appareil. Autorisez la transcription cloud dans "
            "Réglages pour l’utiliser." },
        { "policy", "ana@orvalin.test", true, forbidding, policyText },
        { "nothing selected", "ana@orvalin.test", true, {},
            "Sélectionnez du texte dans l’application, puis relancez le raccourci Résumé." },
    };
    // The transcript has text throughout, yet the shortcut must not take it in place of a
    // selection in the application.
    model->dictation().transcript = std::string("texte");
    for (auto const& c : cases) {
        model->account().accountEmail = c.account;
        model->engines().cloudTranscriptionConsent = c.consent;
        model->account().teamPolicy = c.policy;
        model->insertion().runCustomTransformShortcut(id);
        EXPECT_EQ(*model->operationMessage, std::optional<std::string>(c.message)) << c.name;
        EXPECT_EQ(*model->dictation().transcript, "texte") << c.name;
    }
    // Clears the message left by the last row; otherwise the check after an unknown id would see
    // that old message.
    model->operationMessage = std::nullopt;
    model->insertion().runCustomTransformShortcut(UUID::random());
    EXPECT_FALSE(model->operationMessage->has_value()) << "an unknown transform does nothing";
    finish();
    EXPECT_TRUE(polishRequests().empty());
}

TEST_F(TransformsTest, ConsentAcceptedUnderAForbiddingPolicyStartsNothing)
{
    TeamPolicy policy;
    policy.disableCloudTranscription = true;
    model->account().teamPolicy = policy;
    model->engines().cloudTranscriptionConsent = false;
    model->engines().cloudConsentPromptPresented = true;
    // Accepting closes the prompt even when the policy forbids it, but the consent is not
    // recorded.
    model->insertion().acceptCloudConsent();
    EXPECT_FALSE(*model->engines().cloudConsentPromptPresented);
    EXPECT_FALSE(*model->engines().cloudTranscriptionConsent);
    EXPECT_EQ(*model->authorizationMessage,
        std::optional<std::string>("La politique de votre organisation interdit la transcription cloud."));
    EXPECT_EQ(*model->dictation().dictationStatus, DictationStatus {}) << "no dictation started";

    model->account().teamPolicy = TeamPolicy {};
    test::configureCloudService(*model); // a cloud service to consent to
    // The refused attempt closed the prompt, so it has to be presented again before it can be
    // accepted.
    model->engines().cloudConsentPromptPresented = true;
    model->insertion().acceptCloudConsent();
    EXPECT_TRUE(*model->engines().cloudTranscriptionConsent);
    EXPECT_FALSE(*model->engines().cloudConsentPromptPresented);
    EXPECT_NE(*model->dictation().dictationStatus, DictationStatus {}) << "a dictation was asked for";
}

} // namespace
} // namespace lumora::test
