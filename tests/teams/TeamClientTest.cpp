#include "account/AccountTestEnvironment.hpp"

#include "platform/json/JsonDecodeError.hpp"
#include "runtime/SyncWait.hpp"
#include "teams/TeamClient.hpp"
#include "teams/TeamClientError.hpp"

#include <gtest/gtest.h>

namespace lumora::test {
namespace {

constexpr char const* workspace = "0f8e6a1c-2b3d-4e5f-8a9b-0c1d2e3f4a5b";

class TeamClientTest : public testing::Test {
protected:
    TeamClientTest() { peers.signIn(); }

    TeamClient client() { return TeamClient(peers.environment()); }

    template <typename T>
    T run(Task<T> task)
    {
        return syncWait(std::move(task));
    }

    RecordedRequest lastRequest()
    {
        auto requests = peers.backend.requests();
        EXPECT_FALSE(requests.empty());
        return requests.empty() ? RecordedRequest {} : requests.back();
    }

    UUID workspaceID = *UUID::parse(workspace);
    AccountPeers peers;
};

TEST_F(TeamClientTest, ListsAreFetchedWithTheUpperCaseIdentifierAndTheBearerToken)
{
    peers.backend.setTeamReply("GET", "/api/team-members",
        R"({"members":[{"user_id":"11111111-1111-4111-8111-111111111111","role":"admin",)"
        R"("created_at":"2024-05-01T12:00:00Z","profiles":{"email":null}}]})");
    auto const teamClient = client();
    auto members = run(teamClient.members(workspaceID));
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0].role, "admin");
    ASSERT_TRUE(members[0].profiles.has_value());
    EXPECT_FALSE(members[0].profiles->email.has_value());

    auto request = lastRequest();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/api/team-members");
    EXPECT_EQ(request.query.find("workspace_id")->second, "0F8E6A1C-2B3D-4E5F-8A9B-0C1D2E3F4A5B");
    EXPECT_EQ(request.header("Authorization"), "Bearer access-backend-secret");
    EXPECT_FALSE(request.header("Content-Type").has_value());
}

TEST_F(TeamClientTest, UsageCSVIsReturnedUndecoded)
{
    peers.backend.setTeamReply("GET", "/api/team-usage?format=csv", "jour,dictées\n2024-05-01,3\n");
    auto const teamClient = client();
    EXPECT_EQ(run(teamClient.usageCSV(workspaceID)), "jour,dictées\n2024-05-01,3\n");
    EXPECT_EQ(lastRequest().query.find("format")->second, "csv");
}

TEST_F(TeamClientTest, ChangesSendTheirJSONBodies)
{
    auto const teamClient = client();
    auto const userID = *UUID::parse("11111111-1111-4111-8111-111111111111");
    run(teamClient.updateCostCenter(userID, workspaceID, ""));
    auto request = lastRequest();
    EXPECT_EQ(request.method, "PATCH");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(nlohmann::json::parse(request.body),
        (nlohmann::json { { "workspace_id", "0F8E6A1C-2B3D-4E5F-8A9B-0C1D2E3F4A5B" },
            { "user_id", "11111111-1111-4111-8111-111111111111" }, { "cost_center", "" } }));

    run(teamClient.deleteSnippet(userID, workspaceID));
    request = lastRequest();
    EXPECT_EQ(request.method, "DELETE");
    EXPECT_EQ(request.path, "/api/team-snippets");
    EXPECT_EQ(nlohmann::json::parse(request.body)["snippet_id"], "11111111-1111-4111-8111-111111111111");

    run(teamClient.saveDictionaryEntry("Orvalin", "", "auto", workspaceID));
    request = lastRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/api/team-dictionary");
    EXPECT_EQ(nlohmann::json::parse(request.body),
        (nlohmann::json { { "workspace_id", "0F8E6A1C-2B3D-4E5F-8A9B-0C1D2E3F4A5B" }, { "term", "Orvalin" },
            { "pronunciation", "" }, { "language", "auto" } }));

    peers.backend.setTeamReply("POST", "/api/team-snippets", "not json: the answer is not read");
    run(teamClient.saveSnippet("sig", "<b>Cordialement</b>", "fr-FR", workspaceID));
    request = lastRequest();
    EXPECT_EQ(request.path, "/api/team-snippets");
    EXPECT_EQ(nlohmann::json::parse(request.body),
        (nlohmann::json { { "workspace_id", "0F8E6A1C-2B3D-4E5F-8A9B-0C1D2E3F4A5B" }, { "trigger", "sig" },
            { "content", "<b>Cordialement</b>" }, { "language", "fr-FR" } }));
}

TEST_F(TeamClientTest, PolicyUpdateSendsEveryKeyWithTheWorkspaceAndTakesTheReply)
{
    TeamPolicy policy;
    policy.disableAutoTone = true;
    policy.ipAllowlist = { "10.0.0.0/8" };
    auto const teamClient = client();
    auto kept = run(teamClient.updatePolicy(policy, workspaceID));
    EXPECT_EQ(kept, policy);

    auto body = nlohmann::json::parse(lastRequest().body);
    EXPECT_EQ(body.size(), 15u);
    EXPECT_EQ(body["workspace_id"], "0F8E6A1C-2B3D-4E5F-8A9B-0C1D2E3F4A5B");
    EXPECT_TRUE(body["auto_invite_domain"].is_null());
    EXPECT_EQ(body["disable_auto_tone"], true);
}

TEST_F(TeamClientTest, AcceptingAnInvitationReturnsTheBackendsWorkspace)
{
    peers.backend.acceptInvitationToken("jeton-1", workspace);
    auto const teamClient = client();
    EXPECT_EQ(run(teamClient.acceptInvitation("jeton-1")), workspaceID);
    EXPECT_EQ(nlohmann::json::parse(lastRequest().body), (nlohmann::json { { "token", "jeton-1" } }));
}

TEST_F(TeamClientTest, FailuresNameTheirCase)
{
    auto const teamClient = client();
    // A refused token, as any status outside 200 to 299.
    try {
        run(teamClient.acceptInvitation("inconnu"));
        ADD_FAILURE() << "no error";
    } catch (TeamClientError const& error) {
        EXPECT_EQ(error.kind(), TeamClientError::Kind::unavailable);
        EXPECT_STREQ(error.what(), "Le service équipe est indisponible.");
    }
    peers.backend.respondWith("/api/team-snippets", 200, R"({"snippets":[{"id":"x"}]})");
    EXPECT_THROW(run(teamClient.snippets(workspaceID)), json::JsonDecodeError);

    peers.keychain.deleteKeychainValue(sessionKeychainAccount);
    try {
        run(teamClient.members(workspaceID));
        ADD_FAILURE() << "no error";
    } catch (TeamClientError const& error) {
        EXPECT_EQ(error.kind(), TeamClientError::Kind::unauthenticated);
        EXPECT_STREQ(error.what(), "Connectez-vous pour gérer une équipe.");
    }
    // Without an address nothing is sent, whatever the session.
    auto const before = peers.backend.requests().size();
    peers.defaults.remove("lumora.backend-url");
    peers.defaults.set("lumora.backend-url", std::string("http://api.orvalin.test"));
    try {
        run(teamClient.members(workspaceID));
        ADD_FAILURE() << "no error";
    } catch (TeamClientError const& error) {
        EXPECT_EQ(error.kind(), TeamClientError::Kind::unavailable);
    }
    EXPECT_EQ(peers.backend.requests().size(), before);
}

// --- Wire forms -----------------------------------------------------------------------------------

TEST(TeamPolicyJSON, MissingAndNullKeysReadTheDefaultsWhileWrongTypesFail)
{
    EXPECT_EQ(nlohmann::json::object().get<TeamPolicy>(), TeamPolicy {});
    auto policy = nlohmann::json::parse(
        R"({"disable_cloud_transcription":null,"application_denylist":null,"zero_data_retention":true})")
                      .get<TeamPolicy>();
    EXPECT_FALSE(policy.disableCloudTranscription);
    EXPECT_TRUE(policy.applicationDenylist.empty());
    EXPECT_TRUE(policy.zeroDataRetention);
    EXPECT_THROW(nlohmann::json::parse(R"({"enforce_sso":"oui"})").get<TeamPolicy>(), json::JsonDecodeError);
}

TEST(TeamPolicyJSON, EncodingWritesAllFourteenKeys)
{
    nlohmann::json encoded = TeamPolicy {};
    EXPECT_EQ(encoded.size(), 14u);
    EXPECT_TRUE(encoded["auto_invite_domain"].is_null());
    EXPECT_EQ(encoded["browser_url_denylist"], nlohmann::json::array());
    TeamPolicy withDomain;
    withDomain.autoInviteDomain = "orvalin.test";
    withDomain.enforceSSO = true;
    EXPECT_EQ(nlohmann::json(withDomain).get<TeamPolicy>(), withDomain);
}

TEST(TeamAuditEventLabel, KnownCodesReadInFrenchAndOthersAsTheyCome)
{
    struct Case {
        char const* code;
        char const* label;
    };
    for (auto const& c : {
             Case { "invitation_created", "Invitation créée" },
             Case { "member_joined", "Membre ajouté" },
             Case { "member_role_changed", "Rôle modifié" },
             Case { "member_removed", "Membre retiré" },
             Case { "policy_updated", "Politique modifiée" },
             Case { "dictionary_entry_saved", "Terme d’équipe enregistré" },
             Case { "dictionary_entry_removed", "Terme d’équipe supprimé" },
             Case { "snippet_saved", "Snippet d’équipe enregistré" },
             Case { "snippet_removed", "Snippet d’équipe supprimé" },
             Case { "member_cost_center_changed", "Centre de coûts modifié" },
             Case { "Member_Joined", "Member_Joined" },
             Case { "scim_token_created", "scim_token_created" },
             Case { "", "" },
             Case { "<b>x</b>", "<b>x</b>" },
         }) {
        TeamAuditEvent event;
        event.action = c.code;
        EXPECT_EQ(event.actionLabel(), c.label) << c.code;
    }
}

TEST(TeamUsageSummaryJSON, EveryFigureIsRequired)
{
    auto const complete = nlohmann::json::parse(R"({"period_days":7,"member_count":2,"active_member_count":1,
        "dictation_count":9,"insertion_count":8,"duration_milliseconds":1000,
        "days":[{"day":"2024-05-01","dictations":9,"insertions":8,"duration_milliseconds":1000}],
        "members":[{"user_id":"11111111-1111-4111-8111-111111111111","dictations":9,"insertions":8,
                    "duration_milliseconds":1000,"applications":[]}]})");
    auto summary = complete.get<TeamUsageSummary>();
    EXPECT_EQ(summary.members.at(0).dictations, 9);
    EXPECT_FALSE(summary.members.at(0).email.has_value());
    auto withoutMembers = complete;
    withoutMembers.erase("members");
    EXPECT_THROW(withoutMembers.get<TeamUsageSummary>(), json::JsonDecodeError);
}

} // namespace
} // namespace lumora::test
