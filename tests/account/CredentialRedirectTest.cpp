/*
 * Checks that requests carrying a password, token or code do not follow a redirect to another
 * host. The first two tests list client calls in a table; for each row expectNothingLeaves sets up
 * the redirect, runs the call, and demands the client's own error type and an empty request log on
 * the other host. Sign-out and the session check report failure differently, so the last test
 * handles them by themselves.
 */
#include "account/AccountClient.hpp"
#include "account/AccountClientError.hpp"
#include "account/AccountDataClient.hpp"
#include "account/AccountDataClientError.hpp"
#include "account/SupabaseAuthClient.hpp"
#include "account/SupabaseAuthError.hpp"
#include "account/SyncEngine.hpp"
#include "diagnostics/ProductMetricsClient.hpp"
#include "diagnostics/ProductMetricsClientError.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/SyncWait.hpp"
#include "teams/TeamClient.hpp"
#include "teams/TeamClientError.hpp"

#include "AccountTestEnvironment.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace lumora::test {
namespace {

using namespace std::chrono_literals;

// What a call ended with: "own error" when it threw the client's own error type.
template <typename Error, typename Call>
std::string outcomeOf(Call&& call)
{
    // The own type is caught first; if the general handler stood above it, that handler would take
    // every error derived from std::exception. "no error" would mean that the call was content
    // with the answer it got. The text of other errors is kept so that a failed comparison shows
    // what was thrown.
    try {
        call();
        return "no error";
    } catch (Error const&) {
        return "own error";
    } catch (std::exception const& other) {
        return std::string("other error: ") + other.what();
    }
}

// The service answers a request that carries a password, a token or a code with a redirect to
// another https host, which would accept anything and answer with a session, an account and a
// workspace of its own.
class CredentialRedirectTest : public ::testing::Test {
protected:
    CredentialRedirectTest()
    {
        peers.signIn();
        peers.auth.addUser("ana@orvalin.test", "motdepasse");
        peers.defaults.set("lumora.supabase-url", peers.auth.baseURL());
        peers.defaults.set("lumora.supabase-anon-key", std::string(FakeAuthService::anonKey));
    }

    static std::string elsewhere(std::string const& path)
    {
        return std::string("https://") + AccountPeers::elsewhereHost + path;
    }

    SupabaseAuthClient auth() { return SupabaseAuthClient(peers.supabase(), *peers.http, peers.pool); }

    struct Case {
        char const* name;
        // Chooses which fake service answers with the redirect: the authentication service or the
        // backend.
        bool onAuthService;
        char const* path;
        int status;
        // Held as a function so that the request starts only after the redirect is in place.
        std::function<std::string()> call;
    };

    // The redirect keeps the path and changes only the host, so a client that followed it would
    // reach the matching endpoint there. Both checks are needed: the error shows that the call did
    // not pass for a success, and the empty log shows that nothing was sent before it failed.
    void expectNothingLeaves(Case const& c)
    {
        // Adds the row's name to a failure reported from inside this shared helper.
        SCOPED_TRACE(c.name);
        auto location = elsewhere(c.path);
        c.onAuthService ? peers.auth.redirect(c.path, c.status, location)
                        : peers.backend.redirect(c.path, c.status, location);
        EXPECT_EQ(c.call(), "own error");
        EXPECT_TRUE(peers.elsewhere.requests().empty());
    }

    AccountPeers peers;
    // A fixed time keeps the tests independent of the real clock. The clock must be declared
    // before the executor, because members are initialized in order of declaration and the
    // executor is built from it.
    ManualClock clock { Date {} + 24h * 20000 };
    MainExecutor executor { clock };
};

TEST_F(CredentialRedirectTest, AuthenticationServiceRequestsFollowNoRedirect)
{
    // By the HTTP rules, a client that follows a 307 or 308 repeats the method and the body, so
    // the password, refresh token or code would be sent along. Three rows share the token path;
    // they differ in what the request carries.
    Case const cases[] {
        { "password sign-in", true, "/auth/v1/token", 307,
            [&] {
                return outcomeOf<SupabaseAuthError>([&] { syncWait(auth().signIn("ana@orvalin.test", "motdepasse")); });
            } },
        { "refresh", true, "/auth/v1/token", 308,
            [&] {
                return outcomeOf<SupabaseAuthError>([&] { syncWait(auth().refreshSession("refresh-backend-secret")); });
            } },
        { "code exchange", true, "/auth/v1/token", 307,
            [&] {
                return outcomeOf<SupabaseAuthError>([&] { syncWait(auth().exchangeCode("code-1", "verifier-1")); });
            } },
        { "password change", true, "/auth/v1/user", 302,
            [&] {
                return outcomeOf<SupabaseAuthError>(
                    [&] { syncWait(auth().updatePassword("access-backend-secret", "nouveau-secret")); });
            } },
    };
    for (auto const& c : cases) {
        expectNothingLeaves(c);
    }
}

TEST_F(CredentialRedirectTest, BackendRequestsFollowNoRedirect)
{
    auto const workspace = *UUID::parse("6F1C2D4E-0000-4000-8000-000000000001");
    Case const cases[] {
        { "account snapshot", false, "/api/me", 307,
            [&] {
                return outcomeOf<AccountClientError>(
                    [&] { syncWait(AccountClient(peers.environment()).fetchSnapshot()); });
            } },
        { "account deletion", false, "/api/account-delete", 308,
            [&] {
                // Built inside the call, like the other clients, so that no row inherits state
                // from an earlier client.
                AccountDataClient client(peers.environment(), executor, clock, {});
                return outcomeOf<AccountDataClientError>([&] { syncWait(client.deleteAccount("DELETE")); });
            } },
        { "invitation acceptance", false, "/api/team-invite-accept", 307,
            [&] {
                return outcomeOf<TeamClientError>(
                    [&] { syncWait(TeamClient(peers.environment()).acceptInvitation("invitation-secret")); });
            } },
        { "team members", false, "/api/team-members", 302,
            [&] {
                return outcomeOf<TeamClientError>(
                    [&] { syncWait(TeamClient(peers.environment()).members(workspace)); });
            } },
        { "product metrics", false, "/api/product-metrics", 307,
            [&] {
                ProductMetricsClient client(peers.environment(), clock);
                // One event gives the upload a body that would reach the other host if the
                // redirect were followed.
                std::vector events { LocalUsageEvent::make(
                    LocalUsageEvent::Kind::dictationFinished, clock.now(), "zeroEdit") };
                return outcomeOf<ProductMetricsClientError>([&] { syncWait(client.upload(events, workspace)); });
            } },
    };
    for (auto const& c : cases) {
        expectNothingLeaves(c);
    }
    // The backend answered the deletion with the redirect alone, so the account must still exist
    // there.
    EXPECT_FALSE(peers.backend.accountDeleted());
}

TEST_F(CredentialRedirectTest, SignOutAndSessionCheckFollowNoRedirect)
{
    // Both paths are redirected before either call runs.
    peers.auth.redirect("/auth/v1/logout", 307, elsewhere("/auth/v1/logout"));
    peers.auth.redirect("/auth/v1/user", 302, elsewhere("/auth/v1/user"));

    // No error is expected here, and one that was thrown would fail the test. That is why the
    // table's "own error" check does not fit sign-out.
    syncWait(auth().signOut("access-backend-secret"));
    SyncEngine engine;
    syncWait(executor, engine.check(peers.environment(), executor));

    // The engine reports the refused redirect through its state instead of throwing.
    EXPECT_EQ(*engine.state, SyncEngine::State::failed);
    EXPECT_TRUE(peers.elsewhere.requests().empty());
}

} // namespace
} // namespace lumora::test
