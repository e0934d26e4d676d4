/*
 * Runs the account model's sign-in paths (password, sign-up, single sign-on and the callback link)
 * against a fake auth service and a fake backend on loopback, then checks what the model
 * publishes, what it stores and which requests went out. A test typically scripts the peers, fills
 * in the form fields, starts the action and calls settle() before reading the result. Checks
 * placed before settle(), or with none at all, cover what the model must publish synchronously.
 * Several tests sign out while a request is pending, to show that a late answer cannot bring the
 * session back. Others call the auth client and the message functions directly, to pin the text
 * shown for each transport failure.
 */
#include "AccountModelFixture.hpp"

#include "account/AccountState.hpp"
#include "account/LoadFailureMessage.hpp"
#include "account/SupabaseAuthClient.hpp"
#include "account/detail/AccountFlow.hpp"
#include "platform/crypto/Base64.hpp"
#include "platform/crypto/Sha256.hpp"
#include "platform/log/CapturingLogSink.hpp"
#include "platform/log/ScopedLogSink.hpp"
#include "platform/net/HttpError.hpp"

namespace lumora::test {
namespace {

// The membership row and its nested workspace carry the same id. As the sole entry, it is also the
// workspace the model is expected to select by itself.
constexpr char const* memberships
    = R"({"memberships":[{"role":"owner","workspace_id":"6F1C5A0E-2B1D-4C55-9F3A-0D6B1E2C3A4F","workspaces":{"id":"6F1C5A0E-2B1D-4C55-9F3A-0D6B1E2C3A4F","name":"Atelier"}}]})";
// Shared by refused links, a replayed link and a single sign-on page that could not be opened.
constexpr char const* invalidLink = "Le lien de connexion est incomplet ou a expiré.";

// Recomputes the PKCE S256 challenge from the verifier, so the test can compare it with what the
// auth service received. The digest is raw bytes, hence the cast to the character view that the
// encoder takes.
std::string s256(std::string const& verifier)
{
    auto digest = crypto::Sha256::digest(verifier);
    return crypto::Base64::encodeURL(std::string_view(reinterpret_cast<char const*>(digest.data()), digest.size()));
}

using SignInTest = AccountModelTest;

TEST_F(SignInTest, SignsInStoresTheSessionAndLogsNoSecret)
{
    // The sink must be in place before the sign-in starts, or messages logged early in the flow
    // would escape the check at the end.
    auto sink = std::make_shared<CapturingLogSink>();
    ScopedLogSink capture(sink);
    peers.auth.addUser("ana@orvalin.test", "motdepasse-secret");
    peers.backend.respondWith("/api/me", 200, memberships);
    // The blanks and the newline must be gone both from the published address and from the policy
    // request.
    model->account().signInEmail = "  ana@orvalin.test\n";
    model->account().accountPassword = "motdepasse-secret";
    // Starting away from home makes the move to home after a successful sign-in observable.
    model->selectedSection = Section::settings;

    // The first argument chooses between signing in (false) and creating an account (true). The
    // second is expected back under lumora.remember-session.
    model->account().authenticate(false, false);
    // Read before settle(): the busy flag has to be up as soon as authenticate() returns.
    EXPECT_TRUE(*model->account().isAuthenticating);
    settle();

    EXPECT_EQ(*model->account().accountEmail, "ana@orvalin.test");
    EXPECT_EQ(*model->selectedSection, Section::home);
    EXPECT_FALSE(*model->account().isAuthenticating);
    EXPECT_EQ(*model->account().authMessage, std::nullopt);
    EXPECT_EQ(*model->account().accountPassword, "");
    // Declining to be remembered is recorded as a setting; the session is still written to the
    // keychain, as the next check shows.
    EXPECT_EQ(peers.defaults.boolForKey("lumora.remember-session"), false);
    auto stored = storedSession();
    ASSERT_TRUE(stored);
    EXPECT_TRUE(peers.auth.isAccessTokenValid(stored->accessToken));
    ASSERT_EQ(model->account().memberships->size(), 1u);
    EXPECT_EQ(*model->account().selectedWorkspaceID, model->account().memberships->front().workspaceID);
    EXPECT_EQ(model->account().syncEngine.state.get(), SyncEngine::State::idle);
    // The policy was asked with the trimmed address before the password was sent.
    auto policy = requestsTo(peers.backend, "/api/auth-policy");
    // Fatal on purpose, because the next line indexes the first request.
    ASSERT_EQ(policy.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(policy[0].body), (nlohmann::json { { "email", "ana@orvalin.test" } }));

    // The password contains the word secret, so the first search catches it even when embedded in
    // a longer message. The token is searched by its actual value.
    for (auto const& message : sink->messages()) {
        EXPECT_EQ(message.find("secret"), std::string::npos) << message;
        EXPECT_EQ(message.find(stored->accessToken), std::string::npos) << message;
    }
}

TEST_F(SignInTest, ASessionWithoutEmailIsStoredWithTheTypedOne)
{
    // The canned answer has tokens but no user object, so the typed address, once trimmed, is the
    // only source for the session's email.
    peers.auth.respondWith("/auth/v1/token", 200, R"({"access_token":"a-secret","refresh_token":"r-secret"})");
    model->account().signInEmail = " lea@orvalin.test ";
    model->account().accountPassword = "12345678";
    model->account().authenticate(false, true);
    settle();
    EXPECT_EQ(*model->account().accountEmail, "lea@orvalin.test");
    EXPECT_EQ(storedSession(), (SupabaseSession { "a-secret", "r-secret", "lea@orvalin.test" }));
}

struct PreconditionCase {
    char const* name;
    char const* email;
    char const* password;
    bool configured;
};

class SignInPreconditions : public AccountModelTest, public testing::WithParamInterface<PreconditionCase> { };

// Each case breaks one condition and keeps the others valid, so the shared message can be traced
// to that condition. Both request lists must stay empty: even the policy lookup must wait until
// the form is acceptable.
TEST_P(SignInPreconditions, PublishTheFormMessageAndSendNothing)
{
    auto const& c = GetParam();
    model->account().signInEmail = c.email;
    model->account().accountPassword = c.password;
    if (!c.configured) {
        model->account().supabaseURL = std::string();
    }
    model->account().authenticate(false, true);
    settle();
    EXPECT_EQ(*model->account().authMessage, "Indiquez un e-mail valide et un mot de passe d’au moins 8 caractères.");
    EXPECT_FALSE(*model->account().isAuthenticating);
    EXPECT_TRUE(peers.auth.requests().empty());
    EXPECT_TRUE(peers.backend.requests().empty());
}

// The accented case pins how length is counted. The letter e plus a combining accent is one
// character, five more accented letters make six, and the blank makes seven, so it is refused.
// Counting code points would give 8 and counting UTF-8 bytes 14, and both would wrongly pass the
// minimum of 8.
INSTANTIATE_TEST_SUITE_P(Account, SignInPreconditions,
    testing::Values(PreconditionCase { "NoAtSign", "ana.orvalin.test", "12345678", true },
        PreconditionCase { "SevenCharacters", "ana@orvalin.test", "1234567", true },
        PreconditionCase { "SevenCharactersWithAccentsAndABlank", "ana@orvalin.test", "e\u0301ééééé ", true },
        PreconditionCase { "NoConfiguration", "ana@orvalin.test", "12345678", false }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(SignInTest, AnAuthServiceOutsideTheAllowedHostsGetsNoCredentials)
{
    // This host is not in the bundle's BackendAllowedHosts. The checks follow without settle(), so
    // the refusal must happen inside authenticate() itself.
    model->account().supabaseURL = std::string("https://auth.elsewhere.test");
    model->account().signInEmail = "ana@orvalin.test";
    model->account().accountPassword = "12345678";
    model->account().authenticate(false, true);
    EXPECT_EQ(*model->account().authMessage, "Indiquez un e-mail valide et un mot de passe d’au moins 8 caractères.");
    EXPECT_FALSE(*model->account().isAuthenticating);
}

TEST_F(SignInTest, TheSingleSignOnPolicyDecidesBeforeThePassword)
{
    peers.auth.addUser("ana@orvalin.test", "motdepasse");
    model->account().signInEmail = "ana@orvalin.test";
    model->account().accountPassword = "motdepasse";

    peers.backend.requireSSO("orvalin.test");
    model->account().authenticate(false, true);
    settle();
    EXPECT_EQ(*model->account().authMessage,
        "Votre organisation impose le SSO. Utilisez « Continuer avec le SSO de l’entreprise ».");
    EXPECT_FALSE(*model->account().isAuthenticating);

    // The body says that no SSO is required, but the status is 201 rather than 200. Such an answer
    // must count as a failed policy lookup, not as permission to send the password.
    peers.backend.respondWith("/api/auth-policy", 201, R"({"sso_required":false})");
    model->account().authenticate(false, true);
    settle();
    EXPECT_EQ(*model->account().authMessage, "Le service équipe est indisponible.");
    // Covers both attempts so far: neither the SSO requirement nor the failed lookup let the
    // password reach the token endpoint.
    EXPECT_TRUE(requestsTo(peers.auth, "/auth/v1/token").empty());
    EXPECT_EQ(*model->account().accountEmail, std::nullopt);

    // Without a usable backend address the sign-in goes on with no policy.
    model->account().backendURL = std::string("https://api.orvalin.test:8443");
    // The password is not typed again, so success here also requires the failed attempts to have
    // left it in the field.
    model->account().authenticate(false, true);
    settle();
    EXPECT_EQ(*model->account().accountEmail, "ana@orvalin.test");
    // The two requests belong to the first two attempts; the third added none.
    EXPECT_EQ(requestsTo(peers.backend, "/api/auth-policy").size(), 2u);
}

TEST_F(SignInTest, AnUnconfirmedAddressIsRememberedUntilTheNextFailure)
{
    // The last argument registers the user with an unconfirmed address.
    peers.auth.addUser("ana@orvalin.test", "motdepasse", false);
    model->account().signInEmail = "ana@orvalin.test";
    model->account().accountPassword = "motdepasse";
    model->account().authenticate(false, true);
    settle();
    EXPECT_TRUE(*model->account().awaitingEmailConfirmation);
    EXPECT_EQ(*model->account().authMessage,
        "Votre adresse e-mail n’est pas encore confirmée. Ouvrez le lien de confirmation reçu par e-mail, puis "
        "réessayez.");

    // A different failure must clear the confirmation flag, otherwise the form would keep asking
    // for a confirmation that is no longer the problem.
    model->account().accountPassword = "pas-le-bon";
    model->account().authenticate(false, true);
    settle();
    EXPECT_FALSE(*model->account().awaitingEmailConfirmation);
    EXPECT_EQ(*model->account().authMessage, "Adresse e-mail ou mot de passe incorrect.");
}

TEST_F(SignInTest, SignUpEitherAwaitsConfirmationOrSignsInAtOnce)
{
    model->account().signInEmail = "neuf@orvalin.test";
    model->account().accountPassword = "motdepasse";
    model->account().authenticate(true, true);
    settle();
    EXPECT_EQ(*model->account().authMessage, "Compte créé. Confirmez votre adresse e-mail, puis connectez-vous.");
    EXPECT_EQ(*model->account().accountEmail, std::nullopt);

    peers.auth.setConfirmsSignUpAtOnce(true);
    model->account().signInEmail = "autre@orvalin.test";
    model->selectedSection = Section::settings;
    // Reuses the password from the first sign-up, which must therefore survive the wait for
    // confirmation.
    model->account().authenticate(true, true);
    settle();
    EXPECT_EQ(*model->account().accountEmail, "autre@orvalin.test");
    EXPECT_EQ(*model->selectedSection, Section::home);
}

TEST_F(SignInTest, ASessionFromBeforeASignOutIsNotInstalled)
{
    // Taken before the sign-out, which moves the model to another generation. Applying a session
    // with the older value must throw before anything is stored or published.
    auto const stale = model->account().sessionGeneration;
    model->account().signOut();
    EXPECT_THROW(
        syncWait(executor,
            model->account().applySignedInSession({ "a-secret", "r-secret", "ana@orvalin.test" }, "", true, stale)),
        CancelledError);
    EXPECT_FALSE(storedSession());
    EXPECT_EQ(*model->account().accountEmail, std::nullopt);
}

TEST_F(SignInTest, SigningOutDuringTheAccountRefreshDropsItsResult)
{
    peers.auth.addUser("ana@orvalin.test", "motdepasse");
    peers.backend.stall("/api/me");
    model->account().signInEmail = "ana@orvalin.test";
    model->account().accountPassword = "motdepasse";
    model->account().authenticate(false, true);
    // Pumps the executor until the backend has received the account request, so the sign-out falls
    // between that request and its answer. The short sleep leaves time to the threads doing the
    // network work.
    while (requestsTo(peers.backend, "/api/me").empty()) {
        executor.runUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The order matters: signing out first and releasing the stalled answer afterwards makes the
    // result arrive for a session that is already gone.
    model->account().signOut();
    peers.backend.server().releaseStalls();
    settle();
    EXPECT_EQ(*model->account().accountEmail, std::nullopt);
    // A refresh dropped by a sign-out is not a failure to report, so neither the failure nor the
    // team message may appear.
    EXPECT_EQ(*model->account().accountRefreshFailure, std::nullopt);
    EXPECT_EQ(*model->account().teamMessage, std::nullopt);
    EXPECT_FALSE(storedSession());
    EXPECT_FALSE(*model->account().isAuthenticating);
}

TEST_F(SignInTest, TransportFailuresReadAsTheirKindWithoutTheAddress)
{
    constexpr char const* cannotConnect
        = "Impossible de joindre le service. Vérifiez votre connexion à Internet, puis réessayez.";
    constexpr char const* tlsFailure
        = "La connexion sécurisée au service a échoué. Vérifiez la date de l’ordinateur et le réseau utilisé.";
    // A second authority that the client configuration does not trust. Its server completes the
    // connection but fails certificate verification, which separates the TLS message from the
    // connection one.
    auto const strangers = TestCertificateAuthority::create();
    LoopbackServer untrusted(strangers);
    untrusted.start();
    struct Case {
        char const* name;
        int port; // where the service's name leads
        char const* message;
    };
    Case const cases[] {
        { "nothing listens", LoopbackServer::unusedPort(), cannotConnect },
        { "certificate of an unknown authority", untrusted.port(), tlsFailure },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto configuration = peers.auth.server().clientConfiguration();
        // Redirects the service's real name and port 443 to the case's loopback port. The client
        // still uses the normal address, so name and certificate checks run as they would against
        // the real service.
        configuration.connectTo = { { FakeAuthService::host, 443, "127.0.0.1", static_cast<std::uint16_t>(c.port) } };
        SupabaseAuthClient const client(peers.supabase(), net::HttpClient::create(configuration), peers.pool);
        std::exception_ptr error;
        try {
            syncWait(client.signIn("ana@orvalin.test", "motdepasse"));
        } catch (...) {
            error = std::current_exception();
        }
        // Fails the case if signIn() unexpectedly succeeded, before an empty pointer reaches the
        // description function.
        ASSERT_TRUE(error);
        EXPECT_EQ(detail::describeAccountError(error), c.message);
    }

    using Kind = net::HttpError::Kind;
    struct KindCase {
        Kind kind;
        char const* message;
    };
    // These errors are built by hand, so each listed kind is checked without having to provoke it
    // on a real connection.
    KindCase const kinds[] {
        { Kind::cannotConnect, cannotConnect },
        { Kind::nameNotResolved,
            "L’adresse du service est introuvable. Vérifiez votre connexion à Internet ou votre serveur DNS." },
        { Kind::timedOut, "Le service n’a pas répondu à temps. Réessayez dans un instant." },
        { Kind::tlsFailure, tlsFailure },
        { Kind::insecureRedirect, "Le service a renvoyé vers une autre adresse, qui a été refusée." },
        { Kind::transport, "La connexion au service a échoué. Réessayez." },
    };
    for (auto const& c : kinds) {
        SCOPED_TRACE(std::string(net::toString(c.kind)));
        // The URL and the detail text both name the host. Comparing the whole message proves that
        // neither leaks into what the user reads.
        auto const error = std::make_exception_ptr(
            net::HttpError(c.kind, "https://api.orvalin.test/api/me", "Failed to connect to api.orvalin.test"));
        EXPECT_EQ(detail::describeAccountError(error), c.message);
        // The general load-failure text must agree with the account one for these kinds, without
        // mentioning the subject passed in.
        EXPECT_EQ(loadFailureMessage("votre compte", error), c.message);
    }
}

// The account refresh inside a sign-in answers, successfully, only after the user signed out.
class LateSignInTest : public SignInTest {
protected:
    // Prepares for both the password and the single sign-on route, so derived tests only choose
    // how to start. The account answer is a valid one, so a missing membership at the end is due
    // to the sign-out and not to a backend refusal.
    LateSignInTest()
    {
        constexpr char const* workspace = "AAAAAAAA-0000-4000-8000-000000000001";
        peers.backend.setMe(std::string(R"({"memberships":[{"role":"owner","workspace_id":")") + workspace
            + R"(","workspaces":{"id":")" + workspace + R"(","name":"Atelier"}}]})");
        peers.backend.acceptToken("access-1-secret"); // the first session the service issues
        peers.backend.answerLate("/api/me");
        peers.auth.addUser("ana@orvalin.test", "motdepasse");
        peers.auth.addSSODomain("orvalin.test");
        model->account().signInEmail = "ana@orvalin.test";
        model->account().accountPassword = "motdepasse";
        model->selectedSection = Section::settings;
    }

    // Expects a sign-in to be already under way, since the loop ends when its account request
    // reaches the backend. The caller then checks where the cancellation message was published,
    // which differs between the two routes.
    void signOutWhileTheAccountLoads()
    {
        while (requestsTo(peers.backend, "/api/me").empty()) {
            executor.runUntilIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        model->account().signOut();
        peers.backend.server().releaseStalls();
        settle();
        EXPECT_NE(*model->account().authMessage, "Connexion réussie.");
        // Still the section set in the constructor; home would mean that the success path ran
        // after the sign-out.
        EXPECT_EQ(*model->selectedSection, Section::settings);
        EXPECT_EQ(*model->account().accountEmail, std::nullopt);
        EXPECT_TRUE(model->account().memberships->empty());
        EXPECT_EQ(*model->account().selectedWorkspaceID, std::nullopt);
        EXPECT_FALSE(storedSession());
        EXPECT_FALSE(*model->account().isAuthenticating);
    }
};

TEST_F(LateSignInTest, SignInLinkReportsNoSuccess)
{
    model->account().continueWithSingleSignOn();
    // The single sign-on start must finish first, because the callback link needs the verifier it
    // creates. After the link there is no settle(): the helper has to catch the account request in
    // flight.
    settle();
    model->handleIncomingURL("lumora://auth/callback?code=" + peers.auth.issueAuthorizationCode());
    signOutWhileTheAccountLoads();
    // A link reports through authorizationMessage, whereas the password form uses authMessage.
    EXPECT_EQ(*model->authorizationMessage, "L’opération a été annulée.");
}

TEST_F(LateSignInTest, PasswordSignInReportsNoSuccess)
{
    model->account().authenticate(false, true);
    signOutWhileTheAccountLoads();
    EXPECT_EQ(*model->account().authMessage, "L’opération a été annulée.");
}

// --- Single sign-on and the sign-in link -------------------------------------------------------

TEST_F(SignInTest, SingleSignOnRoundTripUsesItsVerifierOnce)
{
    peers.auth.addSSODomain("orvalin.test");
    model->account().signInEmail = "ana@orvalin.test";
    model->selectedSection = Section::settings;
    model->account().continueWithSingleSignOn();
    settle();

    ASSERT_EQ(openedURLs.size(), 1u);
    EXPECT_TRUE(openedURLs[0].starts_with("https://idp.orvalin.test/"));
    EXPECT_EQ(*model->account().authMessage, "Connexion SSO ouverte dans votre navigateur.");
    ASSERT_TRUE(model->account().pkceVerifier);
    auto const verifier = *model->account().pkceVerifier;
    // PKCE requires a verifier of at least 43 characters.
    EXPECT_GE(verifier.size(), 43u);
    // Kept in the keychain as well as in memory, so that a callback arriving after a restart can
    // still be completed.
    EXPECT_EQ(keychain.readKeychainValue("supabase-pkce-verifier"), verifier);
    auto sso = requestsTo(peers.auth, "/auth/v1/sso");
    ASSERT_EQ(sso.size(), 1u);
    // The service must receive the hash, not the verifier. A missing field reads as an empty
    // string and fails the comparison.
    EXPECT_EQ(nlohmann::json::parse(sso[0].body).value("code_challenge", ""), s256(verifier));

    // As after a restart: only the keychain still holds the verifier.
    model->account().pkceVerifier = std::nullopt;
    // The recovery type still signs the user in, but it demands a new password and leaves the
    // section on settings instead of moving to home.
    auto const link = "lumora://auth/callback?code=" + peers.auth.issueAuthorizationCode() + "&type=recovery";
    model->handleIncomingURL(link);
    settle();
    EXPECT_EQ(*model->account().accountEmail, "sso-user@orvalin.test");
    EXPECT_TRUE(*model->account().requiresPasswordUpdate);
    EXPECT_EQ(*model->selectedSection, Section::settings);
    EXPECT_EQ(*model->account().authMessage, "Connexion réussie.");
    // The verifier is spent by the successful exchange, which is what makes the replay below fail.
    EXPECT_FALSE(keychain.readKeychainValue("supabase-pkce-verifier"));
    EXPECT_EQ(peers.defaults.boolForKey("lumora.remember-session"), true);

    model->handleIncomingURL(link);
    settle();
    EXPECT_EQ(*model->authorizationMessage, invalidLink);
    // Still the single request from the first use: the replayed link is refused locally, without
    // contacting the auth service.
    EXPECT_EQ(requestsTo(peers.auth, "/auth/v1/token").size(), 1u);
}

TEST_F(SignInTest, SingleSignOnNeedsADomainAndAnOpenedPage)
{
    // A host without a dot does not qualify as a company domain. The refusal is immediate and must
    // not leave a verifier behind.
    model->account().signInEmail = "ana@localhost";
    model->account().continueWithSingleSignOn();
    EXPECT_EQ(*model->account().authMessage,
        "Indiquez une adresse professionnelle correspondant au domaine SSO de votre organisation.");
    EXPECT_FALSE(model->account().pkceVerifier);

    peers.auth.addSSODomain("orvalin.test");
    // The service accepts this request, but the page cannot be opened, and the user must be told
    // so instead of reading that the browser was opened.
    browserOpens = false;
    model->account().signInEmail = "ana@orvalin.test";
    model->account().continueWithSingleSignOn();
    settle();
    EXPECT_EQ(*model->account().authMessage, invalidLink);
    // One request in total, which also shows that the localhost attempt sent none.
    EXPECT_EQ(requestsTo(peers.auth, "/auth/v1/sso").size(), 1u);
}

struct LinkCase {
    char const* name;
    char const* link;
    bool withVerifier;
};

class RefusedSignInLinks : public AccountModelTest, public testing::WithParamInterface<LinkCase> { };

TEST_P(RefusedSignInLinks, SayTheLinkIsUnusableAndSendNothing)
{
    if (GetParam().withVerifier) {
        // With a verifier in place, the refusal can only come from the link itself. The case
        // without one uses a well-formed link, so there the absent verifier is the cause.
        model->account().pkceVerifier = std::string("verifier-secret");
    }
    model->handleIncomingURL(GetParam().link);
    settle();
    EXPECT_EQ(*model->authorizationMessage, invalidLink);
    EXPECT_FALSE(*model->account().isAuthenticating);
    EXPECT_TRUE(peers.auth.requests().empty());
}

// Sign-in callbacks are matched strictly: the scheme must be lower case and the code must be in
// the query, not the fragment. In the invitation case %20 decodes to a blank, which counts as no
// token.
INSTANTIATE_TEST_SUITE_P(Account, RefusedSignInLinks,
    testing::Values(LinkCase { "SchemeInCapitals", "LUMORA://auth/callback?code=abc", true },
        LinkCase { "CodeInTheFragment", "lumora://auth/callback#code=abc", true },
        LinkCase { "EmptyCode", "lumora://auth/callback?code=", true },
        LinkCase { "OtherPath", "lumora://auth/other?code=abc", true },
        LinkCase { "NoVerifier", "lumora://auth/callback?code=abc", false },
        LinkCase { "InvitationWithoutToken", "lumora://invite?token=%20", true }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(SignInTest, CommandAndInvitationLinksAreNotSignInLinks)
{
    // Section commands accept a scheme and a name in other letter cases, unlike the sign-in
    // callback. The section changes at once, without settle().
    model->handleIncomingURL("LUMORA://Scratchpad");
    EXPECT_EQ(*model->selectedSection, Section::scratchpad);
    model->handleIncomingURL("lumora://invite?token=abc");
    // Signed out, an invitation asks for the invited address; it is never exchanged as a sign-in code.
    EXPECT_EQ(*model->authorizationMessage, "Connectez-vous avec l’adresse invitée pour rejoindre l’espace.");
    EXPECT_TRUE(peers.auth.requests().empty());
}

} // namespace
} // namespace lumora::test
