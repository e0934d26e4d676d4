#include "AccountModelFixture.hpp"

#include "account/AccountState.hpp"
#include "account/PKCECodeVerifier.hpp"

#include "platform/log/CapturingLogSink.hpp"
#include "platform/log/ScopedLogSink.hpp"

namespace lumora::test {
namespace {

// The server has deleted the account, but the keychain refuses to remove the local items.
TEST_F(AccountModelTest, DeletionStillSucceedsWhenTheKeychainRefusesToRemoveTheSession)
{
    auto const logged = std::make_shared<CapturingLogSink>();
    ScopedLogSink scope(logged);
    storeSession({ "access-backend-secret", "r-secret", "ana@orvalin.test" });
    keychain.saveKeychainValue("verifier-secret", pkceVerifierKeychainAccount);
    peers.backend.acceptToken("access-backend-secret");
    model->account().accountEmail = std::string("ana@orvalin.test");
    memoryKeychain->failing(keychain::FailingKeychainBackend::Operation::remove, keychain::statusInteractionNotAllowed);

    model->account().accountDeletionConfirmation = std::string("DELETE");
    model->account().deleteAccount();
    settle();

    EXPECT_TRUE(peers.backend.accountDeleted());
    EXPECT_EQ(*model->account().authMessage, "Votre compte et vos données ont été supprimés.");
    EXPECT_EQ(*model->account().accountDataMessage, std::nullopt);
    EXPECT_EQ(*model->account().accountEmail, std::nullopt) << "signed out in memory";
    // The verifier was still attempted after the session's refusal.
    EXPECT_GE(memoryKeychain->calls(keychain::FailingKeychainBackend::Operation::remove), 2u);
    bool const told = std::ranges::any_of(logged->messages(), [](std::string const& message) {
        return message.find("\"supabase-pkce-verifier\" could not be removed (status -25308)") != std::string::npos;
    });
    EXPECT_TRUE(told);
    for (auto const& message : logged->messages()) {
        EXPECT_EQ(message.find("secret"), std::string::npos) << message;
    }
}

} // namespace
} // namespace lumora::test
