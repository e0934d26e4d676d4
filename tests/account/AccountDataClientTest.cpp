#include "account/AccountDataClient.hpp"
#include "account/AccountDataClientError.hpp"
#include "account/PKCECodeVerifier.hpp"
#include "platform/files/Files.hpp"
#include "platform/text/DateFormats.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/SyncWait.hpp"
#include "support/TemporaryFolder.hpp"

#include "AccountTestEnvironment.hpp"

#include <gtest/gtest.h>

namespace lumora {
namespace {

class AccountDataClientTest : public ::testing::Test {
protected:
    // The export ends on the main actor, which the test drives; the deletion ends off it.
    std::string errorOf(Task<std::filesystem::path> task)
    {
        try {
            syncWait(main, std::move(task));
        } catch (AccountDataClientError const& error) {
            return error.what();
        }
        return "no error";
    }
    std::string errorOf(Task<void> task)
    {
        try {
            syncWait(std::move(task));
        } catch (AccountDataClientError const& error) {
            return error.what();
        }
        return "no error";
    }

    test::AccountPeers peers;
    test::TemporaryFolder folder;
    ManualClock clock { *text::parseISO8601("2024-03-09T12:00:00Z") };
    MainExecutor main { clock };
    std::optional<ExportSaveRequest> panelShown;
    std::optional<std::filesystem::path> chosen = folder / "export.json";
    AccountDataClient client { peers.environment(), main, clock,
        [this](ExportSaveRequest request) -> Task<std::optional<std::filesystem::path>> {
            EXPECT_TRUE(main.isCurrent());
            panelShown = request;
            co_return chosen;
        } };
};

TEST_F(AccountDataClientTest, ExportWritesTheAnswerByteForByte)
{
    peers.signIn("access-export-secret");
    std::string document = "{\"a\": [1, 2],\n \"é\": \"x\"}  ";
    peers.backend.setExportDocument(document);

    auto written = syncWait(main, client.exportAccountData());

    EXPECT_EQ(written, *chosen);
    auto bytes = files::readFile(written);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), document);
    ASSERT_TRUE(panelShown.has_value());
    EXPECT_EQ(panelShown->title, "Exporter mes données Orvalin");
    EXPECT_TRUE(panelShown->proposedFileName.starts_with("lumora-account-export-2024-03-"));
    EXPECT_EQ(peers.backend.requests().back().header("Authorization"), "Bearer access-export-secret");
}

TEST_F(AccountDataClientTest, ExportFileNameUsesTheLocalDay)
{
    auto late = *text::parseISO8601("2024-03-09T23:30:00Z");
    EXPECT_EQ(AccountDataClient::exportFileName(late, "UTC"), "lumora-account-export-2024-03-09.json");
    EXPECT_EQ(AccountDataClient::exportFileName(late, "Europe/Paris"), "lumora-account-export-2024-03-10.json");
}

TEST_F(AccountDataClientTest, DismissedPanelWritesNothing)
{
    peers.signIn();
    chosen.reset();
    EXPECT_EQ(errorOf(client.exportAccountData()), "L’export a été annulé.");
    EXPECT_EQ(peers.backend.requests().size(), 1u); // the download came first
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST_F(AccountDataClientTest, DeletionNeedsTheExactConfirmationAndClearsTheKeychain)
{
    peers.signIn();
    peers.keychain.saveKeychainValue("verifier", pkceVerifierKeychainAccount);
    for (auto const* refused : { "delete", "DELETE.", "", "DEL ETE" }) {
        EXPECT_EQ(errorOf(client.deleteAccount(refused)), "Saisissez DELETE pour confirmer la suppression définitive.");
    }
    EXPECT_TRUE(peers.backend.requests().empty());

    syncWait(client.deleteAccount(" \nDELETE\t"));

    auto request = peers.backend.requests().back();
    EXPECT_EQ(request.method, "DELETE");
    EXPECT_EQ(request.path, "/api/account-delete");
    EXPECT_EQ(request.body, R"({"confirmation":"DELETE"})");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_TRUE(peers.backend.accountDeleted());
    EXPECT_FALSE(peers.keychain.contains(sessionKeychainAccount));
    EXPECT_FALSE(peers.keychain.contains(pkceVerifierKeychainAccount));
}

TEST_F(AccountDataClientTest, FailuresKeepTheSessionAndSayWhy)
{
    peers.signIn();
    struct Case {
        int status;
        char const* body;
        char const* expected;
    };
    Case const cases[] = {
        { 401, "", "Votre session a expiré." },
        { 500, R"({"error":{"message":"  Suppression impossible \n"}})", "Suppression impossible" },
        { 500, R"({"message":"top level"})", "La demande a échoué (HTTP 500)." },
        { 409, "not json", "La demande a échoué (HTTP 409)." },
    };
    for (auto const& c : cases) {
        peers.backend.respondWith("/api/account-delete", c.status, c.body);
        EXPECT_EQ(errorOf(client.deleteAccount("DELETE")), c.expected) << c.body;
        EXPECT_TRUE(peers.keychain.contains(sessionKeychainAccount));
    }
}

TEST_F(AccountDataClientTest, NoSessionNoAddressOrNoServiceSendNothingUseful)
{
    EXPECT_EQ(errorOf(client.deleteAccount("DELETE")), "Votre session a expiré.");
    peers.signIn();
    peers.defaults.set("lumora.backend-url", "http://api.orvalin.test");
    EXPECT_EQ(errorOf(client.exportAccountData()), "Le service de données du compte est indisponible.");
    EXPECT_TRUE(peers.backend.requests().empty());

    peers.defaults.set("lumora.backend-url", peers.backend.baseURL());
    auto configuration = peers.backend.server().clientConfiguration();
    configuration.connectTo = { { test::FakeBackend::host, 443, "127.0.0.1",
        static_cast<std::uint16_t>(test::LoopbackServer::unusedPort()) } };
    auto environment = peers.environment();
    environment.http = net::HttpClient::create(configuration);
    AccountDataClient offline(environment, main, clock, {});
    EXPECT_EQ(errorOf(offline.deleteAccount("DELETE")), "Le service de données du compte est indisponible.");
    EXPECT_TRUE(peers.keychain.contains(sessionKeychainAccount));
}

} // namespace
} // namespace lumora
