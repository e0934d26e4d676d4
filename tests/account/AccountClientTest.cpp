#include "account/AccountClient.hpp"
#include "account/AccountClientError.hpp"
#include "platform/json/JsonDecodeError.hpp"
#include "runtime/SyncWait.hpp"

#include "AccountTestEnvironment.hpp"

#include <gtest/gtest.h>

namespace lumora {
namespace {

class AccountClientTest : public ::testing::Test {
protected:
    std::optional<AccountClientError::Kind> errorOf()
    {
        try {
            syncWait(client.fetchSnapshot());
        } catch (AccountClientError const& error) {
            return error.kind();
        }
        return std::nullopt;
    }

    test::AccountPeers peers;
    AccountClient client { peers.environment() };
};

TEST_F(AccountClientTest, FetchesTheMembershipsWithTheBearerToken)
{
    peers.signIn("access-me-secret");
    peers.backend.setMe(R"({"memberships":[
        {"role":"owner","workspace_id":"6f1c2d4e-0000-4000-8000-000000000001","workspaces":{"id":"6f1c2d4e-0000-4000-8000-000000000001","name":"Atelier"}},
        {"role":"auditor","workspace_id":"6F1C2D4E-0000-4000-8000-000000000001","workspaces":{"id":"6f1c2d4e-0000-4000-8000-000000000001","name":"Atelier"},"extra":1}]})");

    auto snapshot = syncWait(client.fetchSnapshot());

    ASSERT_EQ(snapshot.memberships.size(), 2u); // duplicates kept, in order
    EXPECT_EQ(snapshot.memberships[0].role, "owner");
    EXPECT_EQ(snapshot.memberships[1].role, "auditor");
    EXPECT_EQ(snapshot.memberships[0].workspaces.name, "Atelier");
    EXPECT_EQ(snapshot.memberships[0].workspaceID, snapshot.memberships[1].workspaceID);
    auto request = peers.backend.requests().back();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/api/me");
    EXPECT_EQ(request.header("Authorization"), "Bearer access-me-secret");
    EXPECT_EQ(request.header("Content-Type"), std::nullopt);
}

TEST_F(AccountClientTest, AddressAndSessionAreCheckedBeforeSending)
{
    EXPECT_EQ(errorOf(), AccountClientError::Kind::unauthenticated);
    peers.defaults.set("lumora.backend-url", "https://api.orvalin.test:8443");
    EXPECT_EQ(errorOf(), AccountClientError::Kind::unavailable); // the address wins over the missing session
    peers.defaults.remove("lumora.backend-url");
    EXPECT_EQ(errorOf(), AccountClientError::Kind::unavailable);
    EXPECT_TRUE(peers.backend.requests().empty());
    EXPECT_STREQ(AccountClientError(AccountClientError::Kind::unauthenticated).what(), "Votre session a expiré.");
}

TEST_F(AccountClientTest, FailedStatusesAndBodies)
{
    peers.signIn();
    struct Case {
        int status;
        char const* body;
        AccountClientError::Kind expected;
    };
    Case const cases[] = {
        { 401, R"({"error":"expired"})", AccountClientError::Kind::unavailable },
        { 403, R"({"error":{"code":"email_not_confirmed"}})", AccountClientError::Kind::emailNotConfirmed },
        { 403, R"({"error":{"code":"forbidden"}})", AccountClientError::Kind::unavailable },
        { 500, "<html></html>", AccountClientError::Kind::unavailable },
    };
    for (auto const& c : cases) {
        peers.backend.respondWith("/api/me", c.status, c.body);
        EXPECT_EQ(errorOf(), c.expected) << c.status << " " << c.body;
    }
    for (auto const* body :
        { "", "{}", R"({"memberships":null})",
            R"({"memberships":[{"role":"a","workspace_id":"nope","workspaces":{"id":"6f1c2d4e-0000-4000-8000-000000000001","name":"A"}}]})",
            R"({"memberships":[{"role":"a","workspace_id":"6f1c2d4e-0000-4000-8000-000000000001","workspaces":[]}]})" }) {
        peers.backend.respondWith("/api/me", 200, body);
        EXPECT_THROW(syncWait(client.fetchSnapshot()), json::JsonDecodeError) << body;
    }
    peers.backend.respondWith("/api/me", 200, R"({"memberships":[]})");
    EXPECT_TRUE(syncWait(client.fetchSnapshot()).memberships.empty());
}

} // namespace
} // namespace lumora
