#include "meetings/MeetingQuestionClient.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "MeetingFixtures.hpp"
#include "account/AccountTestEnvironment.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "platform/json/JsonDecodeError.hpp"
#include "platform/net/HttpError.hpp"
#include "platform/text/TextFolding.hpp"
#include "runtime/SyncWait.hpp"

namespace lumora {
namespace {

using test::AccountPeers;

// The test keychain, counting its reads.
class CountingKeychain final : public KeychainValueStore {
public:
    explicit CountingKeychain(KeychainValueStore& inner)
        : inner_(inner)
    {
    }
    std::optional<std::string> readKeychainValue(std::string_view account) override
    {
        ++reads;
        return inner_.readKeychainValue(account);
    }
    void saveKeychainValue(std::string_view bytes, std::string_view account) override
    {
        inner_.saveKeychainValue(bytes, account);
    }
    void deleteKeychainValue(std::string_view account) override { inner_.deleteKeychainValue(account); }

    std::atomic<int> reads = 0;

private:
    KeychainValueStore& inner_;
};

class MeetingQuestionClientTest : public ::testing::Test {
protected:
    MeetingQuestionClientTest()
    {
        LanguageOverrideBox::shared().setStored("fr");
        meeting.segments = { { test::sampleUUID('1'), test::sampleUUID('C'), 0, 1, "Bonjour.", std::nullopt } };
    }
    ~MeetingQuestionClientTest() override
    {
        peers.backend.server().releaseStalls();
        LanguageOverrideBox::shared().setStored(std::nullopt);
    }

    BackendEnvironment environment() { return { peers.defaults, peers.bundle, keychain, *peers.http, peers.pool }; }

    std::string ask(std::string question, std::string endpoint)
    {
        MeetingQuestionClient const client { std::move(endpoint), timeoutSeconds };
        return syncWait(client.ask(std::move(question), meeting, environment()));
    }
    std::string ask(std::string question) { return ask(std::move(question), peers.backend.baseURL()); }

    template <class Error>
    Error failure(std::string question, std::optional<std::string> endpoint = std::nullopt)
    {
        try {
            ask(std::move(question), endpoint.value_or(peers.backend.baseURL()));
        } catch (Error const& error) {
            return error;
        }
        throw std::logic_error("the question did not fail as expected");
    }

    std::vector<test::RecordedRequest> answerRequests()
    {
        std::vector<test::RecordedRequest> found;
        for (auto& request : peers.backend.requests()) {
            if (request.path == "/api/meeting-answer") {
                found.push_back(request);
            }
        }
        return found;
    }

    AccountPeers peers;
    CountingKeychain keychain { peers.keychain };
    Meeting meeting = test::sampleMeeting();
    // The client's own: a loopback TLS handshake alone can take over a second on a loaded machine.
    double timeoutSeconds = MeetingQuestionClient::requestTimeoutSeconds;
};

TEST_F(MeetingQuestionClientTest, RefusalsComeBeforeAnyTraffic)
{
    using Kind = MeetingQuestionError::Kind;
    auto const blank = failure<MeetingQuestionError>(" \n\t", "");
    EXPECT_EQ(blank.kind(), Kind::emptyQuestion);
    EXPECT_STREQ(blank.what(), "Écrivez une question avant de l’envoyer.");
    EXPECT_EQ(keychain.reads, 0) << "a blank question reads nothing";

    peers.signIn();
    auto const noBackend = failure<MeetingQuestionError>("Qui décide ?", "");
    EXPECT_EQ(noBackend.kind(), Kind::missingBackend);
    EXPECT_STREQ(noBackend.what(), "Ajoutez l’URL de votre backend Vercel dans Réglages avant d’utiliser la Q&R.");
    EXPECT_EQ(failure<MeetingQuestionError>("Qui ?", "http://api.orvalin.test").kind(), Kind::missingBackend);

    peers.keychain.deleteKeychainValue(sessionKeychainAccount);
    EXPECT_EQ(failure<MeetingQuestionError>("Qui ?").kind(), Kind::unauthenticated);
    peers.keychain.saveKeychainValue("\xff not a session", sessionKeychainAccount);
    auto const badSession = failure<MeetingQuestionError>("Qui ?");
    EXPECT_EQ(badSession.kind(), Kind::unauthenticated);
    EXPECT_STREQ(badSession.what(), "Connectez-vous pour poser une question sur un résumé de réunion.");
    EXPECT_TRUE(answerRequests().empty());
}

TEST_F(MeetingQuestionClientTest, TheQuestionAndTranscriptAreCutOnCharacters)
{
    peers.signIn();
    peers.backend.setMeetingAnswer("  Zoé décide.\n");
    // Each character is a letter with a combining mark, or an emoji of several code points.
    std::string question = "  ";
    for (int i = 0; i < 600; ++i) {
        question += i % 2 ? "e\u0301" : "\U0001F44D\U0001F3FD";
    }
    std::string longText;
    for (int i = 0; i < 40'010; ++i) {
        longText += "a\u0308";
    }
    meeting.participants.clear();
    meeting.segments = { { test::sampleUUID('1'), std::nullopt, 0, 1, longText, std::nullopt } };

    EXPECT_EQ(ask(question + "\n"), "Zoé décide.");
    auto const sent = answerRequests();
    ASSERT_EQ(sent.size(), 1u);
    auto const body = nlohmann::ordered_json::parse(sent[0].body);
    std::vector<std::string> keys;
    for (auto const& [key, value] : body.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string> { "transcript", "question", "title" }));
    auto const sentQuestion = body["question"].get<std::string>();
    EXPECT_EQ(text::graphemeCount(sentQuestion), 500u);
    EXPECT_TRUE(sentQuestion.starts_with("\U0001F44D\U0001F3FD")) << "leading blanks are not sent";
    EXPECT_EQ(text::graphemeCount(body["transcript"].get<std::string>()), 40'000u);
    EXPECT_EQ(body["title"], "Point hebdo");
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer access-backend-secret");
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
}

TEST_F(MeetingQuestionClientTest, TheRequestSetsExactlyTwoHeaders)
{
    MeetingQuestionClient const client { peers.backend.baseURL() };
    auto const request = client.backendRequest("Qui ?", meeting);
    EXPECT_EQ(request.timeoutSeconds, 30);
    auto const http = backendHttpRequest({ "https://api.orvalin.test", "jeton" }, request);
    std::vector<std::string> names;
    for (auto const& field : http.headers.fields()) {
        names.push_back(field.name);
    }
    EXPECT_EQ(names, (std::vector<std::string> { "Content-Type", "Authorization" }));
    EXPECT_EQ(http.url, "https://api.orvalin.test/api/meeting-answer");
    EXPECT_EQ(http.method, "POST");
    EXPECT_FALSE(http.followRedirects);
    EXPECT_EQ(nlohmann::json::parse(http.body)["transcript"], "Zoé : Bonjour.");
}

TEST_F(MeetingQuestionClientTest, BackendAnswersAndTheirErrors)
{
    using Kind = MeetingQuestionError::Kind;
    peers.signIn();
    struct Row {
        char const* name;
        int status;
        std::string body;
        Kind kind;
        std::string description;
    };
    Row const rows[] = {
        { "404 text", 404, "Not Found", Kind::requestFailed, "La question n’a pas pu être posée (HTTP 404)." },
        { "500 error string", 500, R"({"error":"Le modèle est saturé."})", Kind::requestFailed,
            "Le modèle est saturé." },
        { "500 error object", 500, R"({"error":{"code":"busy","message":"Réessayez dans une minute."}})",
            Kind::requestFailed, "Réessayez dans une minute." },
        { "blank answer", 200, R"({"answer":" \n "})", Kind::invalidResponse,
            "Le service a renvoyé une réponse inattendue." },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        peers.backend.respondWith("/api/meeting-answer", row.status, row.body);
        auto const error = failure<MeetingQuestionError>("Qui ?");
        EXPECT_EQ(error.kind(), row.kind);
        EXPECT_EQ(error.what(), row.description);
        EXPECT_EQ(describeMeetingQuestionError(std::make_exception_ptr(error)), row.description);
        if (row.kind == Kind::requestFailed) {
            EXPECT_EQ(error.status(), row.status);
        }
    }
    for (auto const* body : { R"({"text":"Bonjour."})", "pas du JSON", R"({"answer":42})" }) {
        SCOPED_TRACE(body);
        peers.backend.respondWith("/api/meeting-answer", 200, body);
        auto const error = failure<json::JsonDecodeError>("Qui ?");
        EXPECT_EQ(describeMeetingQuestionError(std::make_exception_ptr(error)),
            "Le service a renvoyé une réponse inattendue.");
    }
}

TEST_F(MeetingQuestionClientTest, AStallIsCutAndToldWithoutTheAddressOrToken)
{
    peers.signIn();
    // Short where a time-out is the outcome expected: the request's own is 30 s.
    timeoutSeconds = 0.5;
    peers.backend.stall("/api/meeting-answer");
    auto const error = failure<net::HttpError>("Qui ?");
    EXPECT_EQ(error.kind(), net::HttpError::Kind::timedOut);
    auto const text = describeMeetingQuestionError(std::make_exception_ptr(error));
    EXPECT_EQ(text, "Le service n’a pas répondu à temps.");
    LanguageOverrideBox::shared().setStored("en");
    EXPECT_EQ(describeMeetingQuestionError(std::make_exception_ptr(error)), "The service did not answer in time.");
    for (auto const* secret : { "orvalin.test", "access-backend-secret" }) {
        EXPECT_EQ(text.find(secret), std::string::npos);
    }
}

TEST(MeetingQuestionAvailabilityText, OnlyReadyHasNoText)
{
    EXPECT_FALSE(message(MeetingQuestionAvailability::ready));
    for (auto const availability : { MeetingQuestionAvailability::cloudRefused,
             MeetingQuestionAvailability::blockedByOrganization, MeetingQuestionAvailability::noTranscript }) {
        auto const text = message(availability);
        ASSERT_TRUE(text);
        EXPECT_EQ(text->find("meetings."), std::string::npos) << *text;
    }
}

} // namespace
} // namespace lumora
