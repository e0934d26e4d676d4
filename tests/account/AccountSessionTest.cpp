#include "AccountModelFixture.hpp"

#include "account/AccountState.hpp"
#include "library/LibraryState.hpp"
#include "library/LocalLibraryStore.hpp"
#include "platform/log/CapturingLogSink.hpp"
#include "platform/log/ScopedLogSink.hpp"

#include <fstream>

namespace lumora::test {
namespace {

using namespace std::chrono_literals;

constexpr char const* keptText = "Connexion indisponible. Votre session est conservée et sera vérifiée plus tard.";
constexpr char const* expiredText = "Votre session a expiré. Reconnectez-vous.";

using SessionTest = AccountModelTest;

// --- Restore ------------------------------------------------------------------------------------

TEST_F(SessionTest, RestoreHonoursARememberChoiceOfFalse)
{
    auto sink = std::make_shared<CapturingLogSink>();
    ScopedLogSink capture(sink);
    storeSession({ "a-secret", "r-secret", "ana@orvalin.test" });
    peers.defaults.set("lumora.remember-session", false);
    syncWait(executor, model->account().restoreSession());
    EXPECT_FALSE(storedSession());
    EXPECT_EQ(peers.defaults.boolForKey("lumora.remember-session"), true);
    EXPECT_EQ(*model->account().accountEmail, std::nullopt);
    EXPECT_FALSE(*model->account().isRestoringSession);
    EXPECT_EQ(sink->messages(), (std::vector<std::string> { "restoreSession:début", "restoreSession:fin" }));
    EXPECT_TRUE(peers.auth.requests().empty());
}

TEST_F(SessionTest, RestoreWithoutStoredSessionSendsNothing)
{
    syncWait(executor, model->account().restoreSession());
    EXPECT_FALSE(*model->account().isRestoringSession);
    EXPECT_EQ(*model->account().accountEmail, std::nullopt);
    EXPECT_EQ(*model->account().authMessage, std::nullopt);
    EXPECT_TRUE(peers.auth.requests().empty());
    EXPECT_TRUE(peers.backend.requests().empty());
}

TEST_F(SessionTest, RestoreGivesUpOnABlockedKeychainAfterFiveSeconds)
{
    storeSession({ "a-secret", "r-secret", "ana@orvalin.test" });
    KeychainItems fresh { blocking }; // nothing cached: the read must reach the blocked keychain
    model->account().attachAccountServices(std::make_shared<AccountServices>(
        AccountServices { peers.bundle, fresh, *peers.http, peers.pool, nullptr, nullptr }));
    blocking->hold();
    model->account().startSessionMaintenance();
    executor.runUntilIdle();
    blocking->waitForBlockedCalls(1);
    executor.advance(4900ms);
    EXPECT_TRUE(*model->account().isRestoringSession);
    executor.advance(100ms);

    EXPECT_FALSE(*model->account().isRestoringSession);
    EXPECT_EQ(*model->account().accountEmail, std::nullopt);
    EXPECT_EQ(*model->account().authMessage,
        "La session enregistrée n’a pas pu être lue depuis le trousseau. Reconnectez-vous pour la réécrire avec "
        "cette version de l’application.");
    blocking->release();
    EXPECT_TRUE(fresh.readKeychainValue(sessionKeychainAccount)); // left in place
}

TEST_F(SessionTest, RestoreRefreshesTheStoredSessionAndLoadsTheAccount)
{
    signInThroughModel();
    auto const before = storedSession();
    model = nullptr; // a new launch over the same keychain and settings
    model = std::make_unique<LumoraModel>(LumoraModel::Services { peers.defaults, executor, [] { return false; } },
        nullptr, nullptr, LocalUsageStore(peers.defaults), nullptr);
    model->account().attachAccountServices(std::make_shared<AccountServices>(
        AccountServices { peers.bundle, keychain, *peers.http, peers.pool, nullptr, nullptr }));
    model->account().supabaseURL = peers.auth.baseURL();
    model->account().supabaseAnonKey = std::string(FakeAuthService::anonKey);

    syncWait(executor, model->account().restoreSession());
    EXPECT_EQ(*model->account().accountEmail, "ana@orvalin.test");
    EXPECT_FALSE(*model->account().isRestoringSession);
    auto const after = storedSession();
    ASSERT_TRUE(after);
    EXPECT_NE(after->accessToken, before->accessToken);
    EXPECT_EQ(model->account().syncEngine.state.get(), SyncEngine::State::idle);
}

// --- Refresh ------------------------------------------------------------------------------------

struct RefreshCase {
    char const* name;
    int status;
    char const* body;
    std::optional<std::string> email;
    std::optional<std::string> message;
    bool kept;
};

class RefreshOutcomes : public AccountModelTest, public testing::WithParamInterface<RefreshCase> { };

TEST_P(RefreshOutcomes, DecideWhetherTheSessionStays)
{
    auto const& c = GetParam();
    storeSession({ "a-secret", "r-secret", "ana@orvalin.test" });
    peers.auth.respondWith("/auth/v1/token", c.status, c.body);
    syncWait(executor, model->account().refreshSession());
    EXPECT_EQ(*model->account().accountEmail, c.email);
    EXPECT_EQ(*model->account().authMessage, c.message);
    EXPECT_EQ(storedSession().has_value(), c.kept);
    auto sent = requestsTo(peers.auth, "/auth/v1/token");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].query.find("grant_type")->second, "refresh_token");
}

INSTANTIATE_TEST_SUITE_P(Account, RefreshOutcomes,
    testing::Values(RefreshCase { "Renewed", 200, R"({"access_token":"a2","refresh_token":"r2"})", "ana@orvalin.test",
                        std::nullopt, true },
        RefreshCase { "Rejected401", 401, R"({"message":"invalid"})", std::nullopt, expiredText, false },
        RefreshCase {
            "Rejected400", 400, R"({"error_description":"Invalid Refresh Token"})", std::nullopt, expiredText, false },
        RefreshCase { "ServerError", 500, "", "ana@orvalin.test", keptText, true },
        RefreshCase { "MalformedReply", 200, "<html>", "ana@orvalin.test", keptText, true }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(SessionTest, OnlyTheNewestRefreshApplies)
{
    storeSession({ "a-secret", "r-secret", "ana@orvalin.test" });
    peers.auth.stall("/auth/v1/token");
    auto first = spawn(executor, model->account().refreshSession());
    executor.runUntilIdle();
    waitForRequests(peers.auth, "/auth/v1/token");
    peers.auth.respondWith("/auth/v1/token", 401, "{}");
    syncWait(executor, model->account().refreshSession());
    EXPECT_EQ(*model->account().authMessage, expiredText);

    peers.auth.server().releaseStalls(); // the older one now fails too, with a 504
    join(first);
    EXPECT_EQ(*model->account().authMessage, expiredText);
    EXPECT_EQ(*model->account().accountEmail, std::nullopt);
}

TEST_F(SessionTest, SignOutDuringARefreshDropsItsResult)
{
    storeSession({ "a-secret", "r-secret", "ana@orvalin.test" });
    peers.auth.stall("/auth/v1/token");
    auto refresh = spawn(executor, model->account().refreshSession());
    executor.runUntilIdle();
    waitForRequests(peers.auth, "/auth/v1/token");
    model->account().signOut();
    peers.auth.server().releaseStalls();
    join(refresh);
    settle();
    EXPECT_EQ(*model->account().authMessage, "Vous êtes déconnecté.");
    EXPECT_EQ(*model->account().accountEmail, std::nullopt);
    EXPECT_FALSE(storedSession());
}

TEST_F(SessionTest, TheTimerRefreshesEvery2700Seconds)
{
    model->account().startSessionMaintenance();
    settle();
    storeSession({ "a-secret", "r-secret", "ana@orvalin.test" });
    peers.auth.respondWith("/auth/v1/token", 200, R"({"access_token":"a2","refresh_token":"r2"})");
    executor.advance(2699s);
    settle();
    EXPECT_TRUE(requestsTo(peers.auth, "/auth/v1/token").empty());
    executor.advance(1s);
    settle();
    EXPECT_EQ(requestsTo(peers.auth, "/auth/v1/token").size(), 1u);
    EXPECT_EQ(storedSession()->accessToken, "a2");
    executor.advance(2700s);
    settle();
    EXPECT_EQ(requestsTo(peers.auth, "/auth/v1/token").size(), 2u);
}

// --- Sign-out -----------------------------------------------------------------------------------

TEST_F(SessionTest, SignOutEndsTheSessionEverywhere)
{
    signInThroughModel();
    auto const token = storedSession()->accessToken;
    peers.defaults.set("lumora.remember-session", false);
    model->account().signOut();
    settle();
    EXPECT_EQ(*model->account().accountEmail, std::nullopt);
    EXPECT_TRUE(model->account().memberships->empty());
    EXPECT_EQ(*model->account().selectedWorkspaceID, std::nullopt);
    EXPECT_EQ(*model->account().authMessage, "Vous êtes déconnecté.");
    EXPECT_EQ(peers.defaults.boolForKey("lumora.remember-session"), true);
    EXPECT_FALSE(storedSession());
    auto logout = requestsTo(peers.auth, "/auth/v1/logout");
    ASSERT_EQ(logout.size(), 1u);
    EXPECT_EQ(logout[0].header("Authorization"), "Bearer " + token);
    EXPECT_FALSE(peers.auth.isAccessTokenValid(token));
}

TEST_F(SessionTest, SignOutWithoutSessionSendsNothingAndNeverFails)
{
    model->account().signOut();
    settle();
    EXPECT_EQ(*model->account().authMessage, "Vous êtes déconnecté.");
    EXPECT_TRUE(peers.auth.requests().empty());

    storeSession({ "a-secret", "r-secret", "ana@orvalin.test" });
    peers.auth.respondWith("/auth/v1/logout", 500, "{}");
    model->account().signOut();
    settle();
    EXPECT_FALSE(storedSession());
}

TEST_F(SessionTest, SignOutWhoseKeychainKeepsTheSessionSaysSo)
{
    auto const logged = std::make_shared<CapturingLogSink>();
    ScopedLogSink scope(logged);
    signInThroughModel();
    memoryKeychain->failing(keychain::FailingKeychainBackend::Operation::remove, keychain::statusInteractionNotAllowed);

    model->account().signOut();
    settle();

    EXPECT_TRUE(storedSession()) << "the keychain kept the tokens";
    EXPECT_EQ(*model->account().accountEmail, std::nullopt);
    EXPECT_EQ(*model->account().authMessage,
        "Vous êtes déconnecté, mais la session n’a pas pu être supprimée de cet ordinateur.");
    bool const told = std::ranges::any_of(logged->messages(), [](std::string const& message) {
        return message.find("Sign-out: the stored session could not be removed") != std::string::npos;
    });
    EXPECT_TRUE(told);
    for (auto const& message : logged->messages()) {
        EXPECT_EQ(message.find("secret"), std::string::npos) << message;
    }
}

// --- Recovery, password change, confirmation resend -----------------------------------------------

TEST_F(SessionTest, RecoveryAndResendUseTheTrimmedAddress)
{
    model->account().authMessage = std::string("avant");
    model->account().requestPasswordRecovery();
    EXPECT_EQ(*model->authorizationMessage, "Indiquez votre adresse e-mail.");
    EXPECT_EQ(*model->account().authMessage, "avant");

    model->account().signInEmail = "  ana@orvalin.test \n";
    model->account().requestPasswordRecovery();
    settle();
    EXPECT_EQ(*model->account().authMessage, "E-mail de récupération envoyé.");
    EXPECT_EQ(nlohmann::json::parse(requestsTo(peers.auth, "/auth/v1/recover").at(0).body).value("email", ""),
        "ana@orvalin.test");

    model->account().resendConfirmationEmail();
    settle();
    EXPECT_EQ(*model->account().authMessage,
        "Nouvel e-mail de confirmation envoyé à ana@orvalin.test. Ouvrez le lien, puis reconnectez-vous.");
    EXPECT_FALSE(*model->account().isAuthenticating);

    peers.auth.respondWith("/auth/v1/resend", 429, R"({"msg":"Email rate limit exceeded"})");
    model->account().resendConfirmationEmail();
    settle();
    EXPECT_EQ(*model->account().authMessage,
        "Trop d’e-mails de confirmation ont été envoyés. Patientez jusqu’à une heure, ou connectez-vous si votre "
        "compte existe déjà.");

    model->account().signInEmail = "sans-arobase";
    model->account().resendConfirmationEmail();
    EXPECT_EQ(*model->account().authMessage, "Indiquez l’adresse e-mail utilisée lors de la création du compte.");
}

TEST_F(SessionTest, PasswordChangeNeedsEightCharactersAndASession)
{
    constexpr char const* lengthText = "Le nouveau mot de passe doit contenir au moins 8 caractères.";
    model->account().replacementPassword = std::string("1234567");
    model->account().updatePassword();
    EXPECT_EQ(*model->authorizationMessage, lengthText);
    // Long enough, but no session to change it with, then no service to send it to: each refusal says why.
    model->account().replacementPassword = std::string("12345678");
    model->account().updatePassword();
    EXPECT_EQ(*model->authorizationMessage, "Votre session a expiré. Reconnectez-vous pour changer le mot de passe.");
    EXPECT_TRUE(peers.auth.requests().empty());
    signInThroughModel();
    auto const address = *model->account().supabaseURL;
    model->account().supabaseURL = std::string();
    auto const sent = peers.auth.requests().size();
    model->account().updatePassword();
    EXPECT_EQ(*model->authorizationMessage, "Configurez Supabase avant de vous connecter.");
    EXPECT_EQ(peers.auth.requests().size(), sent);
    EXPECT_FALSE(*model->account().isAuthenticating);
    model->account().supabaseURL = address;

    model->account().requiresPasswordUpdate = true;
    model->account().replacementPassword = std::string("nouveau-mdp");
    model->account().updatePassword();
    settle();
    EXPECT_FALSE(*model->account().requiresPasswordUpdate);
    EXPECT_EQ(*model->account().replacementPassword, "");
    EXPECT_EQ(*model->account().authMessage, "Mot de passe mis à jour.");
    EXPECT_TRUE(peers.auth.acceptsPassword("ana@orvalin.test", "nouveau-mdp"));

    peers.auth.respondWith("/auth/v1/user", 401, R"({"message":"JWT expired"})");
    model->account().requiresPasswordUpdate = true;
    model->account().replacementPassword = std::string("encore-un-autre");
    model->account().updatePassword();
    settle();
    EXPECT_EQ(*model->authorizationMessage, "JWT expired");
    EXPECT_TRUE(*model->account().requiresPasswordUpdate);
    EXPECT_EQ(*model->account().replacementPassword, "encore-un-autre");
}

// --- Export and deletion ------------------------------------------------------------------------

class AccountDataTest : public AccountModelTest {
protected:
    void signInForData()
    {
        storeSession({ "access-backend-secret", "r-secret", "ana@orvalin.test" });
        peers.backend.acceptToken("access-backend-secret");
        model->account().accountEmail = std::string("ana@orvalin.test");
    }

    TemporaryFolder folder { "lumora-account-model" };
};

TEST_F(AccountDataTest, DeletionNeedsDELETEExactly)
{
    model->account().accountDeletionConfirmation = std::string("delete");
    EXPECT_FALSE(model->account().canDeleteAccount());
    model->account().deleteAccount();
    EXPECT_EQ(*model->account().accountDataMessage, "Saisissez DELETE pour confirmer la suppression définitive.");
    EXPECT_TRUE(peers.backend.requests().empty());
    model->account().accountDeletionConfirmation = std::string(" DELETE\n");
    EXPECT_TRUE(model->account().canDeleteAccount());
}

TEST_F(AccountDataTest, DeletionSignsOutAndEmptiesTheSavedLibrary)
{
    auto store = std::make_shared<LocalLibraryStore>(LocalLibraryStore::inDirectory(folder.path()));
    model = std::make_unique<LumoraModel>(LumoraModel::Services { peers.defaults, executor, [] { return false; } },
        store, nullptr, LocalUsageStore(peers.defaults), nullptr);
    model->account().attachAccountServices(std::make_shared<AccountServices>(
        AccountServices { peers.bundle, keychain, *peers.http, peers.pool, nullptr, nullptr }));
    model->library().loadLibrary();
    model->library().dictionaryWords = std::vector<std::string> { "Orvalin" };
    model->library().scratchpad = std::string("notes");
    model->library().saveLibrary();
    signInForData();
    keychain.saveKeychainValue("verifier-secret", "supabase-pkce-verifier");
    auto const generation = model->account().sessionGeneration;

    model->account().accountDeletionConfirmation = std::string("DELETE");
    model->account().deleteAccount();
    EXPECT_TRUE(*model->account().isManagingAccountData);
    settle();

    EXPECT_TRUE(peers.backend.accountDeleted());
    EXPECT_EQ(*model->account().authMessage, "Votre compte et vos données ont été supprimés.");
    EXPECT_FALSE(*model->account().isManagingAccountData);
    EXPECT_EQ(*model->account().accountEmail, std::nullopt);
    EXPECT_EQ(*model->account().accountDeletionConfirmation, "");
    EXPECT_GT(model->account().sessionGeneration, generation);
    EXPECT_FALSE(storedSession());
    EXPECT_FALSE(keychain.readKeychainValue("supabase-pkce-verifier"));
    auto saved = store->load(clock.now());
    ASSERT_TRUE(saved.payload);
    EXPECT_TRUE(saved.payload->dictionaryWords.empty());
    EXPECT_EQ(saved.payload->scratchpad, "");
}

TEST_F(AccountDataTest, DeletionThatCannotWipeAWriteLockedLibrarySaysSo)
{
    auto store = std::make_shared<LocalLibraryStore>(LocalLibraryStore::inDirectory(folder.path()));
    std::ofstream(store->fileURL()) << R"({"version": 999})";
    model = std::make_unique<LumoraModel>(LumoraModel::Services { peers.defaults, executor, [] { return false; } },
        store, nullptr, LocalUsageStore(peers.defaults), nullptr);
    model->account().attachAccountServices(std::make_shared<AccountServices>(
        AccountServices { peers.bundle, keychain, *peers.http, peers.pool, nullptr, nullptr }));
    model->library().loadLibrary();
    ASSERT_TRUE(model->library().libraryWriteLocked);
    signInForData();
    model->account().accountDeletionConfirmation = std::string("DELETE");
    model->account().deleteAccount();
    settle();
    EXPECT_TRUE(peers.backend.accountDeleted());
    EXPECT_NE(*model->account().authMessage, "Votre compte et vos données ont été supprimés.");
    EXPECT_NE(model->account().authMessage->value_or("").find("protégée en écriture"), std::string::npos);
    EXPECT_EQ(*model->account().accountEmail, std::nullopt);
}

TEST_F(AccountDataTest, ARefusedDeletionChangesNothingLocally)
{
    signInForData();
    peers.backend.respondWith("/api/account-delete", 401, "{}");
    model->account().accountDeletionConfirmation = std::string("DELETE");
    model->account().deleteAccount();
    settle();
    EXPECT_EQ(*model->account().accountDataMessage, "Votre session a expiré.");
    EXPECT_FALSE(*model->account().isManagingAccountData);
    EXPECT_EQ(*model->account().accountEmail, "ana@orvalin.test");
    EXPECT_TRUE(storedSession());
}

TEST_F(AccountDataTest, ExportNamesTheWrittenFileOrSaysNothingWhenCancelled)
{
    signInForData();
    peers.backend.setExportDocument(R"({"history":[1,2]})");
    exportLocation = folder.path() / "mon-export.json";
    syncWait(executor, model->account().exportAccountData());
    EXPECT_EQ(*model->account().accountDataMessage, "Données exportées vers mon-export.json.");
    EXPECT_FALSE(*model->account().isManagingAccountData);
    EXPECT_TRUE(proposedExportName.starts_with("lumora-account-export-"));

    exportLocation = std::nullopt;
    syncWait(executor, model->account().exportAccountData());
    EXPECT_EQ(*model->account().accountDataMessage, std::nullopt);
    EXPECT_FALSE(*model->account().isManagingAccountData);
}

} // namespace
} // namespace lumora::test
