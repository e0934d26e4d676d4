#include "account/PolishClient.hpp"

#include "account/AccountTestEnvironment.hpp"
#include "account/InstallationIdentity.hpp"
#include "account/OpenAIError.hpp"
#include "platform/json/JsonDecodeError.hpp"
#include "platform/log/CapturingLogSink.hpp"
#include "platform/log/ScopedLogSink.hpp"
#include "platform/net/HttpError.hpp"
#include "platform/text/UUID.hpp"
#include "runtime/SyncWait.hpp"

#include <gtest/gtest.h>

namespace lumora::test {
namespace {

class PolishClientTest : public testing::Test {
protected:
    PolishClientTest() { peers.signIn(); }

    std::string polish(PolishRequest request, std::optional<std::string> address = std::nullopt)
    {
        PolishClient const client(peers.environment(), identity, timeoutSeconds);
        return syncWait(client.polish(std::move(request), address.value_or(peers.backend.baseURL())));
    }

    template <typename Error>
    Error failure(PolishRequest request, std::optional<std::string> address = std::nullopt)
    {
        try {
            polish(std::move(request), std::move(address));
        } catch (Error const& error) {
            return error;
        }
        ADD_FAILURE() << "no error of the expected type";
        throw std::logic_error("unreachable");
    }

    std::vector<RecordedRequest> polishRequests()
    {
        std::vector<RecordedRequest> found;
        for (auto& request : peers.backend.requests()) {
            if (request.path == "/api/polish") {
                found.push_back(request);
            }
        }
        return found;
    }

    AccountPeers peers;
    InstallationIdentity identity { peers.defaults };
    // The client's own: a loopback TLS handshake alone can take over a second on a loaded machine.
    double timeoutSeconds = PolishClient::requestTimeoutSeconds;
    PolishRequest someText { "bonjour", WritingStyle::formal, PolishAction::summarize };
};

TEST_F(PolishClientTest, HeadersComeInOrderWithTheBearerAndInstallation)
{
    auto const http = backendHttpRequest(
        { "https://api.orvalin.test", "jeton" }, PolishClient::backendRequest(someText, "INSTALL-1"));
    std::vector<std::string> names;
    for (auto const& field : http.headers.fields()) {
        names.push_back(field.name);
    }
    EXPECT_EQ(names, (std::vector<std::string> { "Content-Type", "Authorization", "X-Lumora-Installation-ID" }));
    EXPECT_EQ(http.method, "POST");
    EXPECT_EQ(http.url, "https://api.orvalin.test/api/polish");
    EXPECT_EQ(http.timeoutSeconds, 15);

    peers.defaults.set(InstallationIdentity::defaultsKey, std::string("installation maison"));
    EXPECT_EQ(polish(someText), "Texte poli.");
    auto const sent = polishRequests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer access-backend-secret");
    EXPECT_EQ(sent[0].header("X-Lumora-Installation-ID"), "installation maison") << "a stored text is sent as is";
}

TEST_F(PolishClientTest, BodyCarriesOnlyThePresentKeysAndFiveSamples)
{
    struct Case {
        char const* name;
        PolishRequest request;
        nlohmann::json expected;
    };
    std::vector<std::string> const seven { "s1", "s2", "s3", "s4", "s5", "s6", "s7" };
    Case const cases[] {
        { "nothing optional", { "bonjour", WritingStyle::veryCasual, PolishAction::polish },
            { { "text", "bonjour" }, { "style", "Très naturel" }, { "action", "polish" },
                { "writingSamples", nlohmann::json::array() } } },
        { "everything",
            { "hello", WritingStyle::professional, PolishAction::translate, "court", seven,
                nlohmann::json { { "files", { "a.swift" } } }, "en" },
            { { "text", "hello" }, { "style", "Professionnel" }, { "action", "translate" }, { "instruction", "court" },
                { "writingSamples", { "s1", "s2", "s3", "s4", "s5" } },
                { "developerContext", { { "files", { "a.swift" } } } }, { "target_language", "en" } } },
    };
    for (auto const& c : cases) {
        polish(c.request);
        EXPECT_EQ(nlohmann::json::parse(polishRequests().back().body), c.expected) << c.name;
    }
}

TEST_F(PolishClientTest, RepliesBecomeTextOrTheirError)
{
    struct Case {
        char const* name;
        int status;
        std::string body;
        std::optional<std::string> text; // else the description of the OpenAIError
        std::string description;
        OpenAIError::Kind kind = OpenAIError::Kind::requestFailed;
    };
    Case const cases[] {
        { "text", 200, R"({"text":"Bonjour."})", "Bonjour.", {} },
        { "spaces kept", 200, R"({"text":"   "})", "   ", {} },
        { "empty text", 200, R"({"text":""})", std::nullopt, "OpenAI a renvoyé une réponse inattendue.",
            OpenAIError::Kind::invalidResponse },
        { "401 not JSON", 401, "<html>refusé</html>", std::nullopt, "La requête OpenAI a échoué (HTTP 401)." },
        { "500 message as text", 500, R"({"error":"Quota dépassé."})", std::nullopt, "Quota dépassé." },
        { "500 message in object", 500, R"({"error":{"code":"x","message":"Modèle indisponible."}})", std::nullopt,
            "Modèle indisponible." },
        { "500 without message", 500, R"({"error":{"code":"x"}})", std::nullopt,
            "La requête OpenAI a échoué (HTTP 500)." },
    };
    for (auto const& c : cases) {
        peers.backend.respondWith("/api/polish", c.status, c.body);
        if (c.text) {
            EXPECT_EQ(polish(someText), *c.text) << c.name;
            continue;
        }
        auto const error = failure<OpenAIError>(someText);
        EXPECT_EQ(error.kind(), c.kind) << c.name;
        EXPECT_STREQ(error.what(), c.description.c_str()) << c.name;
        if (c.kind == OpenAIError::Kind::requestFailed) {
            EXPECT_EQ(error.statusCode(), c.status) << c.name;
        }
    }
    peers.backend.respondWith("/api/polish", 200, R"({"texte":"Bonjour."})");
    EXPECT_EQ(failure<json::JsonDecodeError>(someText).kind(), json::JsonDecodeError::Kind::keyNotFound);
}

TEST_F(PolishClientTest, RefusesWithoutBackendOrSessionBeforeAnyTraffic)
{
    for (auto const* address : { "", "http://api.orvalin.test", "https://ailleurs.test",
             "https://api.orvalin.test:8443", "pas une adresse" }) {
        auto const error = failure<OpenAIError>(someText, address);
        EXPECT_EQ(error.kind(), OpenAIError::Kind::missingBackend) << address;
        EXPECT_STREQ(error.what(), "Ajoutez l’URL de votre backend Vercel dans Réglages avant d’utiliser l’IA.");
    }
    peers.keychain.saveKeychainValue("pas une session", sessionKeychainAccount);
    EXPECT_EQ(failure<OpenAIError>(someText).kind(), OpenAIError::Kind::unauthenticated);
    peers.keychain.deleteKeychainValue(sessionKeychainAccount);
    auto const error = failure<OpenAIError>(someText);
    EXPECT_EQ(error.kind(), OpenAIError::Kind::unauthenticated);
    EXPECT_STREQ(error.what(), "Connectez-vous pour utiliser les fonctionnalités IA cloud.");
    EXPECT_TRUE(polishRequests().empty());
}

TEST_F(PolishClientTest, TransferFailuresPassUnchanged)
{
    // Short where a time-out is the outcome expected: a slow handshake then ends the same way as the stall.
    timeoutSeconds = 0.5;
    peers.backend.stall("/api/polish");
    EXPECT_EQ(failure<net::HttpError>(someText).kind(), net::HttpError::Kind::timedOut);
    peers.backend.server().releaseStalls();

    auto configuration = peers.http->configuration();
    configuration.connectTo
        = { { FakeBackend::host, 443, "127.0.0.1", static_cast<std::uint16_t>(LoopbackServer::unusedPort()) } };
    auto const refusing = net::HttpClient::create(configuration);
    PolishClient const client({ peers.defaults, peers.bundle, peers.keychain, refusing, peers.pool }, identity);
    try {
        syncWait(client.polish(someText, peers.backend.baseURL()));
        ADD_FAILURE() << "a refused connection gives no text";
    } catch (net::HttpError const& error) {
        EXPECT_EQ(error.kind(), net::HttpError::Kind::cannotConnect);
    }
}

TEST_F(PolishClientTest, InstallationIdentifierIsMadeOnceAndKeptAcrossLaunches)
{
    auto sink = std::make_shared<CapturingLogSink>();
    ScopedLogSink const scoped(sink);
    polish(someText);
    polish(someText);
    auto const stored = peers.defaults.stringForKey(InstallationIdentity::defaultsKey);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(*stored, UUID::parse(*stored)->uuidString()) << "upper-case canonical form";
    for (auto const& request : polishRequests()) {
        EXPECT_EQ(request.header("X-Lumora-Installation-ID"), *stored);
    }
    EXPECT_EQ(InstallationIdentity(peers.defaults).identifier(), *stored) << "the next launch reads it back";

    peers.backend.respondWith("/api/polish", 500, "{}");
    failure<OpenAIError>(someText);
    for (auto const& message : sink->messages()) {
        EXPECT_EQ(message.find("access-backend-secret"), std::string::npos) << message;
    }
}

} // namespace
} // namespace lumora::test
