#include "account/SupabaseAuthClient.hpp"
#include "account/PKCECodeVerifier.hpp"
#include "account/SupabaseAuthError.hpp"
#include "platform/json/JsonDecodeError.hpp"
#include "platform/log/CapturingLogSink.hpp"
#include "platform/log/ScopedLogSink.hpp"
#include "platform/net/HttpError.hpp"
#include "runtime/SyncWait.hpp"

#include "AccountTestEnvironment.hpp"

#include <gtest/gtest.h>

namespace lumora {
namespace {

class SupabaseAuthClientTest : public ::testing::Test {
protected:
    test::AccountPeers peers;
    SupabaseAuthClient client { peers.supabase(), *peers.http, peers.pool };

    SupabaseAuthError authErrorOf(Task<SupabaseSession> task)
    {
        try {
            syncWait(std::move(task));
        } catch (SupabaseAuthError const& error) {
            return error;
        }
        ADD_FAILURE() << "no SupabaseAuthError";
        return SupabaseAuthError::notConfigured();
    }
};

TEST_F(SupabaseAuthClientTest, SignInSendsTheSpecifiedRequestAndReadsTheSession)
{
    peers.auth.addUser("ana@orvalin.test", "s3cret-pw");

    auto session = syncWait(client.signIn("ana@orvalin.test", "s3cret-pw"));

    EXPECT_EQ(session.email, "ana@orvalin.test");
    EXPECT_TRUE(peers.auth.isAccessTokenValid(session.accessToken));
    auto request = peers.auth.requests().back();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/auth/v1/token");
    EXPECT_EQ(request.query.find("grant_type")->second, "password");
    EXPECT_EQ(request.header("apikey"), test::FakeAuthService::anonKey);
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("Authorization"), std::nullopt);
    EXPECT_EQ(nlohmann::json::parse(request.body),
        (nlohmann::json { { "email", "ana@orvalin.test" }, { "password", "s3cret-pw" } }));
}

TEST_F(SupabaseAuthClientTest, ErrorRepliesBecomeServerErrorsWithTheirMessage)
{
    struct Case {
        int status;
        char const* body;
        std::optional<std::string> message;
    };
    Case const cases[] = {
        { 400, R"({"error":"invalid_grant","error_description":"Invalid login credentials"})",
            "Invalid login credentials" },
        { 400, R"({"msg":"Email not confirmed","error_description":"x"})", "Email not confirmed" },
        { 400, R"({"message":"","msg":"m"})", "" },
        { 400, "", std::nullopt },
        { 400, "<html>oops</html>", std::nullopt },
        { 400, R"({"msg":42})", std::nullopt },
        { 422, R"({"code":422,"msg":"User already registered"})", "User already registered" },
        { 500, "", std::nullopt },
    };
    for (auto const& c : cases) {
        peers.auth.respondWith("/auth/v1/token", c.status, c.body);
        EXPECT_EQ(authErrorOf(client.signIn("ana@orvalin.test", "pw")), SupabaseAuthError::server(c.status, c.message))
            << c.body;
    }
}

TEST_F(SupabaseAuthClientTest, RealServiceRepliesMapToTheirDescriptions)
{
    peers.auth.addUser("new@orvalin.test", "pw-123456", false);
    auto unconfirmed = authErrorOf(client.signIn("new@orvalin.test", "pw-123456"));
    EXPECT_TRUE(unconfirmed.isEmailNotConfirmed());

    auto wrong = authErrorOf(client.signIn("new@orvalin.test", "wrong"));
    EXPECT_EQ(wrong.errorDescription([](std::string_view key) { return std::string(key); }),
        "error.account.invalidCredentials");
}

TEST_F(SupabaseAuthClientTest, SignUpWithoutTokensGivesNothingAndATokenlessSignInFails)
{
    EXPECT_EQ(syncWait(client.signUp("new@orvalin.test", "pw-123456")), std::nullopt);
    EXPECT_EQ(peers.auth.requests().back().query.find("redirect_to")->second, SupabaseAuthClient::webCallbackURL);

    peers.auth.setConfirmsSignUpAtOnce(true);
    auto session = syncWait(client.signUp("other@orvalin.test", "pw-123456"));
    ASSERT_TRUE(session.has_value());
    EXPECT_EQ(session->email, "other@orvalin.test");

    peers.auth.respondWith("/auth/v1/token", 200, R"({"id":"u","email":"x@orvalin.test"})");
    EXPECT_THROW(syncWait(client.signIn("x@orvalin.test", "pw")), json::JsonDecodeError);
}

TEST_F(SupabaseAuthClientTest, RefreshRecoveryPasswordChangeAndResend)
{
    peers.auth.addUser("ana@orvalin.test", "old-password");
    auto first = syncWait(client.signIn("ana@orvalin.test", "old-password"));

    auto renewed = syncWait(client.refreshSession(first.refreshToken));
    EXPECT_NE(renewed.accessToken, first.accessToken);
    EXPECT_EQ(authErrorOf(client.refreshSession(first.refreshToken)).status(), 400); // a refresh token is used once

    syncWait(client.updatePassword(renewed.accessToken, "new-password"));
    EXPECT_TRUE(peers.auth.acceptsPassword("ana@orvalin.test", "new-password"));
    EXPECT_EQ(peers.auth.requests().back().header("Authorization"), "Bearer " + renewed.accessToken);
    EXPECT_THROW(syncWait(client.updatePassword("unknown-token", "x")), SupabaseAuthError);

    syncWait(client.sendPasswordRecovery("ana@orvalin.test"));
    EXPECT_EQ(
        nlohmann::json::parse(peers.auth.requests().back().body)["redirect_to"], SupabaseAuthClient::webCallbackURL);
    syncWait(client.resendConfirmation("ana@orvalin.test"));
    EXPECT_EQ(nlohmann::json::parse(peers.auth.requests().back().body),
        (nlohmann::json { { "type", "signup" }, { "email", "ana@orvalin.test" } }));
}

TEST_F(SupabaseAuthClientTest, SignOutNeverFails)
{
    peers.auth.addUser("ana@orvalin.test", "pw-123456");
    auto session = syncWait(client.signIn("ana@orvalin.test", "pw-123456"));
    syncWait(client.signOut(session.accessToken));
    EXPECT_FALSE(peers.auth.isAccessTokenValid(session.accessToken));

    peers.auth.respondWith("/auth/v1/logout", 500, "{");
    EXPECT_NO_THROW(syncWait(client.signOut(session.accessToken)));

    // Nothing listens where the service should be.
    auto configuration = peers.auth.server().clientConfiguration();
    configuration.connectTo = { { test::FakeAuthService::host, 443, "127.0.0.1",
        static_cast<std::uint16_t>(test::LoopbackServer::unusedPort()) } };
    SupabaseAuthClient offline(peers.supabase(), net::HttpClient::create(configuration), peers.pool);
    EXPECT_NO_THROW(syncWait(offline.signOut(session.accessToken)));
    EXPECT_THROW(syncWait(offline.signIn("ana@orvalin.test", "pw-123456")), net::HttpError);
}

TEST_F(SupabaseAuthClientTest, SingleSignOnRoundTripProvesTheVerifier)
{
    peers.auth.addSSODomain("orvalin.test");
    auto verifier = PKCECodeVerifier::make();

    auto page = syncWait(client.singleSignOnURL(" Ana@Orvalin.TEST ", PKCECodeVerifier::challenge(verifier)));

    EXPECT_TRUE(page.starts_with("https://idp.orvalin.test/"));
    auto body = nlohmann::json::parse(peers.auth.requests().back().body);
    EXPECT_EQ(body["domain"], "orvalin.test");
    EXPECT_EQ(body["redirect_to"], "lumora://auth/callback");
    EXPECT_EQ(body["skip_http_redirect"], true);
    EXPECT_EQ(body["code_challenge"], PKCECodeVerifier::challenge(verifier));
    EXPECT_EQ(body["code_challenge_method"], "s256");
    EXPECT_EQ(body.dump().find(verifier), std::string::npos);

    auto code
        = *SupabaseAuthClient::authorizationCode("lumora://auth/callback?code=" + peers.auth.issueAuthorizationCode());
    EXPECT_EQ(authErrorOf(client.exchangeCode(code, PKCECodeVerifier::make())).status(), 400);
    auto session = syncWait(client.exchangeCode(code, verifier));
    EXPECT_TRUE(peers.auth.isAccessTokenValid(session.accessToken));
    EXPECT_EQ(peers.auth.requests().back().query.find("grant_type")->second, "pkce");
    // The code is spent.
    EXPECT_EQ(authErrorOf(client.exchangeCode(code, verifier)).status(), 400);
}

TEST_F(SupabaseAuthClientTest, SingleSignOnRefusesBadDomainsAndUnsafeProviderPages)
{
    auto requestsBefore = peers.auth.requests().size();
    try {
        syncWait(client.singleSignOnURL("ana-orvalin.test", "challenge"));
        FAIL() << "no error";
    } catch (SupabaseAuthError const& error) {
        EXPECT_EQ(error.kind(), SupabaseAuthError::Kind::invalidSSODomain);
    }
    EXPECT_EQ(peers.auth.requests().size(), requestsBefore);

    for (auto const* body : { R"({"url":"http://idp.orvalin.test/sso"})", R"({"url":"not a url"})", "{}" }) {
        peers.auth.respondWith("/auth/v1/sso", 200, body);
        try {
            syncWait(client.singleSignOnURL("ana@orvalin.test", "challenge"));
            ADD_FAILURE() << "accepted " << body;
        } catch (SupabaseAuthError const& error) {
            EXPECT_EQ(error.kind(), SupabaseAuthError::Kind::invalidCallback) << body;
        }
    }
    peers.auth.respondWith("/auth/v1/sso", 404, R"({"msg":"No SSO provider assigned for this domain"})");
    EXPECT_THROW(syncWait(client.singleSignOnURL("ana@orvalin.test", "challenge")), SupabaseAuthError);
}

TEST_F(SupabaseAuthClientTest, NoSecretReachesTheLog)
{
    auto sink = std::make_shared<CapturingLogSink>();
    ScopedLogSink scope(sink);
    peers.auth.addUser("ana@orvalin.test", "pw-very-secret");
    peers.auth.addSSODomain("orvalin.test");
    auto verifier = PKCECodeVerifier::make();

    auto session = syncWait(client.signIn("ana@orvalin.test", "pw-very-secret"));
    auto renewed = syncWait(client.refreshSession(session.refreshToken));
    syncWait(client.singleSignOnURL("ana@orvalin.test", PKCECodeVerifier::challenge(verifier)));
    auto sso = syncWait(client.exchangeCode(peers.auth.issueAuthorizationCode(), verifier));
    syncWait(client.signOut(renewed.accessToken));

    auto messages = sink->messages();
    EXPECT_FALSE(messages.empty());
    for (auto const& message : messages) {
        for (auto const& secret : { std::string("pw-very-secret"), std::string(test::FakeAuthService::anonKey),
                 session.accessToken, session.refreshToken, renewed.accessToken, renewed.refreshToken, verifier,
                 sso.accessToken, sso.refreshToken }) {
            EXPECT_EQ(message.find(secret), std::string::npos) << message;
        }
    }
}

TEST(SupabaseAuthEndpointTest, BuildsHttpsAddressesOnTheConfiguredHost)
{
    auto bundle = test::bundleAllowing({ "auth.orvalin.test" });
    ThreadPool pool(1);
    auto http = net::HttpClient::create({});
    SupabaseAuthClient client(*SupabaseConfiguration::create("https://auth.orvalin.test/", "k", bundle), http, pool);
    EXPECT_EQ(client.endpointURL("auth/v1/signup", { { "redirect_to", "https://app.orvalin.com/a b" } }),
        "https://auth.orvalin.test/auth/v1/signup?redirect_to=https://app.orvalin.com/a%20b");
    EXPECT_EQ(client.endpointURL("auth/v1/token", { { "grant_type", "pkce" } }),
        "https://auth.orvalin.test/auth/v1/token?grant_type=pkce");
}

} // namespace
} // namespace lumora
