#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "account/AccountTestEnvironment.hpp"
#include "platform/json/JsonDecodeError.hpp"
#include "platform/text/DateFormats.hpp"
#include "recognizers/cloud/CloudSpeechRecognitionError.hpp"
#include "recognizers/cloud/CloudTranscriptionSessionClient.hpp"
#include "runtime/Spawn.hpp"
#include "runtime/SyncWait.hpp"

namespace lumora::test {
namespace {

using namespace std::chrono_literals;
using Kind = CloudSpeechRecognitionError::Kind;

nlohmann::json bodyOf(std::vector<std::string> const& contextualStrings, std::string_view locale = "fr-FR",
    std::string_view profile = "speech")
{
    auto const request = CloudTranscriptionSessionClient::backendRequest(
        locale, contextualStrings, profile, *UUID::parse("00000000-0000-4000-8000-000000000001"));
    return nlohmann::json::parse(*request.jsonBody);
}

struct LanguageCase {
    char const* name;
    std::string locale;
    std::optional<std::string> language;
};

class LanguageRule : public testing::TestWithParam<LanguageCase> { };

TEST_P(LanguageRule, SendsTheFirstDashPieceOfTwoOrThreeCharacters)
{
    auto const body = bodyOf({}, GetParam().locale);
    if (GetParam().language) {
        EXPECT_EQ(body.value("language", ""), *GetParam().language);
    } else {
        EXPECT_FALSE(body.contains("language")) << body.dump();
    }
}

INSTANTIATE_TEST_SUITE_P(CloudTranscriptionSessionClient, LanguageRule,
    testing::Values(LanguageCase { "BrazilianPortuguese", "pt-BR", "pt" },
        LanguageCase { "CantoneseWithScriptAndRegion", "yue-Hant-HK", "yue" }, LanguageCase { "UpperCase", "EN", "en" },
        LanguageCase { "LeadingDash", "-de", "de" }, LanguageCase { "Auto", "auto", std::nullopt },
        LanguageCase { "AutoInCapitals", "AUTO", std::nullopt }, LanguageCase { "Empty", "", std::nullopt },
        LanguageCase { "Underscore", "fr_FR", std::nullopt },
        LanguageCase { "SevenLetterWord", "english", std::nullopt }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(CloudTranscriptionSessionClient, VocabularyKeepsTrimmedUserTermsOnce)
{
    auto const body = bodyOf({ "  Orvalin \n", "api", "Orvalin", "orvalin", "", std::string(81, 'a'), "Kubernetes" });
    EXPECT_EQ(body["vocabulary"], (nlohmann::json { "Orvalin", "orvalin" }));
    EXPECT_EQ(body["processing_consent"], true);
    EXPECT_EQ(body["processing_mode"], "ephemeral");

    std::vector<std::string> many;
    for (int i = 0; i < 61; ++i) {
        many.push_back("terme" + std::to_string(i));
    }
    auto const capped = bodyOf(many)["vocabulary"];
    ASSERT_EQ(capped.size(), 60u);
    EXPECT_EQ(capped.back(), "terme59");
    EXPECT_EQ(cloudVocabulary({ std::string(80, 'b') }).size(), 1u) << "80 characters are allowed";
    EXPECT_FALSE(bodyOf({ "API", "docker", " GraphQL " }).contains("vocabulary"));
}

TEST(CloudTranscriptionSessionClient, SendsTheAudioProfileOnlyForSinging)
{
    EXPECT_FALSE(bodyOf({}, "fr", "speech").contains("audio_profile"));
    EXPECT_EQ(bodyOf({}, "fr", "singing")["audio_profile"], "singing");
    EXPECT_FALSE(bodyOf({}, "fr", "Singing").contains("audio_profile"));
}

TEST(CloudTranscriptionSessionClient, ServiceMessagesAreCutAt200Characters)
{
    auto const long300 = std::string(150, 'x') + std::string(150, 'y');
    EXPECT_EQ(
        serviceErrorMessage(nlohmann::json { { "error", { { "message", long300 } } } }.dump()), long300.substr(0, 200));
    EXPECT_EQ(serviceErrorMessage(R"({"error":{"message":""}})"), std::nullopt);
    EXPECT_EQ(serviceErrorMessage(R"({"error":"texte"})"), std::nullopt);
    EXPECT_EQ(serviceErrorMessage(R"({"error":{"message":"é"}})"), "é");
}

// A keychain whose reads hang until released, as a locked desktop keyring does.
class BlockingKeychain final : public KeychainValueStore {
public:
    std::optional<std::string> readKeychainValue(std::string_view) override
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 30s, [this] { return released_; });
        return std::nullopt;
    }
    void saveKeychainValue(std::string_view, std::string_view) override { }
    void deleteKeychainValue(std::string_view) override { }
    void release()
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_; // guards: released_
    std::condition_variable changed_;
    bool released_ = false;
};

// The grant against the loopback backend, dated on a manual clock in 2026.
class GrantRequest : public testing::Test {
protected:
    GrantRequest() { peers.signIn(); }
    ~GrantRequest() override { blockingKeychain.release(); }

    CloudTranscriptionSession grant(std::string locale = "fr-FR", std::vector<std::string> hints = { "Orvalin" })
    {
        return syncWait(main, client.createSession(std::move(locale), std::move(hints), "speech", requestID));
    }

    template <typename Error>
    Error failure()
    {
        try {
            grant();
        } catch (Error const& error) {
            return error;
        }
        ADD_FAILURE() << "no error of the expected type";
        throw std::logic_error("unreachable");
    }

    std::vector<RecordedRequest> grantRequests()
    {
        std::vector<RecordedRequest> found;
        for (auto& request : peers.backend.requests()) {
            if (request.path == "/api/transcription-session") {
                found.push_back(request);
            }
        }
        return found;
    }

    BlockingKeychain blockingKeychain; // outlives the pool that may still be reading it
    AccountPeers peers;
    ManualClock clock { *text::parseISO8601("2026-05-01T10:00:00Z") };
    MainExecutor main { clock };
    CloudTranscriptionSessionClient client { peers.environment(), main };
    UUID requestID = *UUID::parse("6F1C2B3A-4D5E-4F60-8A7B-9C0D1E2F3A4B");
};

TEST_F(GrantRequest, PostsTheDictationWithTheBearerAndOneIdempotencyKeyAcrossAttempts)
{
    auto const session = grant("pt-BR", { "Orvalin" });
    EXPECT_EQ(session.clientSecret, "ek_test-secret");
    EXPECT_EQ(session.websocketURL, "wss://realtime.orvalin.test/v1/realtime");
    EXPECT_EQ(session.maxDurationSeconds, 600);
    EXPECT_EQ(session.reservationID.uuidString(), "6F1C2B3A-4D5E-4F60-8A7B-9C0D1E2F3A4B");
    grant();
    auto const sent = grantRequests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer access-backend-secret");
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    EXPECT_EQ(sent[0].header("Idempotency-Key"), "6f1c2b3a-4d5e-4f60-8a7b-9c0d1e2f3a4b");
    EXPECT_EQ(sent[1].header("Idempotency-Key"), sent[0].header("Idempotency-Key"));
    auto const body = nlohmann::json::parse(sent[0].body);
    EXPECT_EQ(body,
        (nlohmann::json { { "processing_consent", true }, { "processing_mode", "ephemeral" }, { "language", "pt" },
            { "vocabulary", { "Orvalin" } } }));
}

struct RefusalCase {
    char const* name;
    int status;
    std::string body;
    Kind kind;
    std::string code;
    std::string message;
};

class GrantRefusals : public GrantRequest, public testing::WithParamInterface<RefusalCase> { };

TEST_P(GrantRefusals, BecomeTheRecognisersErrors)
{
    peers.backend.respondWith("/api/transcription-session", GetParam().status, GetParam().body);
    auto const error = failure<CloudSpeechRecognitionError>();
    EXPECT_EQ(error.kind(), GetParam().kind);
    if (GetParam().kind == Kind::rejected) {
        EXPECT_EQ(error.status(), GetParam().status);
        EXPECT_EQ(error.code(), GetParam().code);
        EXPECT_EQ(error.message(), GetParam().message);
        EXPECT_EQ(std::string(error.what()),
            "La transcription cloud a refusé la requête (" + std::to_string(GetParam().status) + " \u00b7 "
                + GetParam().code + ") : " + GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(CloudTranscriptionSessionClient, GrantRefusals,
    testing::Values(RefusalCase { "ForbiddenWithoutMessage", 403, R"({"error":{"code":"forbidden"}})", Kind::rejected,
                        "forbidden", "Aucun motif fourni." },
        RefusalCase {
            "NotFoundNotJSON", 404, "<html>introuvable</html>", Kind::rejected, "unknown", "Aucun motif fourni." },
        RefusalCase { "TooManyRequests", 429, R"({"error":{"code":"rate_limited","message":"Trop de sessions."}})",
            Kind::rejected, "rate_limited", "Trop de sessions." },
        RefusalCase { "EmptyMessage", 400, R"({"error":{"code":"bad","message":""}})", Kind::rejected, "bad",
            "Aucun motif fourni." },
        RefusalCase { "CodeOfAnotherType", 422, R"({"error":{"code":7,"message":"Non."}})", Kind::rejected, "unknown",
            "Aucun motif fourni." },
        RefusalCase { "Unauthorized", 401, R"({"error":{"code":"forbidden"}})", Kind::unauthenticated, "", "" },
        RefusalCase { "ServiceUnavailable", 503, R"({"error":{"code":"forbidden","message":"Non."}})",
            Kind::serviceUnavailable, "", "" },
        RefusalCase { "ServerError", 500, "", Kind::serviceUnavailable, "", "" }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(GrantRequest, ARedirectIsARefusalAndIsNotFollowed)
{
    peers.backend.redirect(
        "/api/transcription-session", 307, "https://elsewhere.orvalin.test/api/transcription-session");
    EXPECT_EQ(failure<CloudSpeechRecognitionError>().status(), 307);
    EXPECT_TRUE(peers.elsewhere.requests().empty());
}

struct GrantCase {
    char const* name;
    std::string change; // key of the default grant to replace
    nlohmann::json value; // null: the key is removed
};

class UnusableGrants : public GrantRequest, public testing::WithParamInterface<GrantCase> { };

TEST_P(UnusableGrants, AreInvalidSessions)
{
    auto body = nlohmann::json::parse(FakeBackend::defaultTranscriptionGrant);
    body[GetParam().change] = GetParam().value;
    peers.backend.setTranscriptionGrant(body.dump());
    EXPECT_EQ(failure<CloudSpeechRecognitionError>().kind(), Kind::invalidSession);
}

INSTANTIATE_TEST_SUITE_P(CloudTranscriptionSessionClient, UnusableGrants,
    testing::Values(GrantCase { "ExpiredAnHourAgo", "expires_at", "2026-05-01T09:00:00.250Z" },
        GrantCase { "ExpiresNow", "expires_at", "2026-05-01T10:00:00Z" },
        GrantCase { "PlainWebSocket", "websocket_url", "ws://realtime.orvalin.test/v1/realtime" },
        GrantCase { "SchemeInCapitals", "websocket_url", "WSS://realtime.orvalin.test/v1/realtime" },
        GrantCase { "ZeroSeconds", "max_session_seconds", 0 },
        GrantCase { "SecretOfAnotherKind", "client_secret", "sk_live-secret" }),
    [](auto const& info) { return std::string(info.param.name); });

class MalformedGrants : public GrantRequest, public testing::WithParamInterface<GrantCase> { };

TEST_P(MalformedGrants, FailWithTheDecodingError)
{
    auto body = nlohmann::json::parse(FakeBackend::defaultTranscriptionGrant);
    if (GetParam().value.is_null()) {
        body.erase(GetParam().change);
    } else {
        body[GetParam().change] = GetParam().value;
    }
    peers.backend.setTranscriptionGrant(body.dump());
    failure<json::JsonDecodeError>();
}

INSTANTIATE_TEST_SUITE_P(CloudTranscriptionSessionClient, MalformedGrants,
    testing::Values(GrantCase { "WithoutReservation", "reservation_id", nullptr },
        GrantCase { "ReservationNotAUUID", "reservation_id", "reservation-42" },
        GrantCase { "UnreadableExpiry", "expires_at", "demain" },
        GrantCase { "SecondsAsText", "max_session_seconds", "600" }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(GrantRequest, ABodyThatIsNotJSONFailsWithTheDecodingError)
{
    peers.backend.setTranscriptionGrant("pas du JSON");
    failure<json::JsonDecodeError>();
}

TEST_F(GrantRequest, WithoutASessionOrAnAddressNothingIsSent)
{
    peers.keychain.deleteKeychainValue(sessionKeychainAccount);
    EXPECT_EQ(failure<CloudSpeechRecognitionError>().kind(), Kind::unauthenticated);
    peers.keychain.saveKeychainValue("pas une session", sessionKeychainAccount);
    EXPECT_EQ(failure<CloudSpeechRecognitionError>().kind(), Kind::unauthenticated);
    peers.signIn();
    peers.defaults.set("lumora.backend-url", std::string("https://api.orvalin.test:8443"));
    EXPECT_EQ(failure<CloudSpeechRecognitionError>().kind(), Kind::unauthenticated);
    EXPECT_TRUE(grantRequests().empty());
}

TEST_F(GrantRequest, AKeychainReadPastThreeSecondsCountsAsSignedOut)
{
    CloudTranscriptionSessionClient const slow(
        { peers.defaults, peers.bundle, blockingKeychain, *peers.http, peers.pool }, main);
    std::exception_ptr outcome;
    bool done = false;
    auto attempt = [](CloudTranscriptionSessionClient const& client, UUID id, std::exception_ptr& outcome,
                       bool& done) -> Task<void> {
        try {
            co_await client.createSession("fr-FR", {}, "speech", id);
        } catch (...) {
            outcome = std::current_exception();
        }
        done = true;
    };
    auto handle = spawn(main, attempt(slow, requestID, outcome, done));
    main.runUntilIdle();
    main.advance(2999ms);
    EXPECT_FALSE(done);
    main.advance(1ms);
    ASSERT_TRUE(done);
    try {
        std::rethrow_exception(outcome);
    } catch (CloudSpeechRecognitionError const& error) {
        EXPECT_EQ(error.kind(), Kind::unauthenticated);
    }
    blockingKeychain.release();
    EXPECT_TRUE(grantRequests().empty());
}

} // namespace
} // namespace lumora::test
