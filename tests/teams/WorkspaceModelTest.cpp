/*
 * Checks how the account state chooses a workspace, loads its team data, enforces its policy on
 * local settings and forgets everything when the account is left. The first fixture signs in
 * against a scripted backend and refreshes the account: the snapshot comes first, then the team
 * resources one after another, so a failure or a sign-out cuts the sequence at a known point. The
 * second fixture skips the network, sets a policy directly and checks the settings it switches
 * off. Replies have to be scripted before the refresh or action that consumes them.
 */
#include "account/AccountModelFixture.hpp"

#include "account/AccountState.hpp"
#include "dictation/DictationState.hpp"
#include "dictation/EngineState.hpp"
#include "library/LibraryState.hpp"
#include "library/LocalLibraryStore.hpp"
#include "teams/WorkspacePayloads.hpp"

#include <algorithm>
#include <filesystem>

namespace lumora::test {
namespace {

constexpr char const* workspaceB = "BBBBBBBB-0000-4000-8000-000000000002";

// The workspace id goes in twice, once on the membership and once on the workspace nested in it,
// and the two must agree.
WorkspaceMembership membership(char const* workspace, std::string role)
{
    return { std::move(role), uuid(workspace), { uuid(workspace), "Espace" } };
}

// Builds the body of the /api/me reply from pairs of workspace and role, in the given order. That
// order matters, because a first refresh selects the first entry.
std::string meWith(std::vector<std::pair<char const*, char const*>> const& memberships)
{
    // Created explicitly as an array: a default JSON value is null, so an empty argument would
    // otherwise dump null instead of [].
    auto list = nlohmann::json::array();
    for (auto const& [workspace, role] : memberships) {
        list.push_back({ { "role", role }, { "workspace_id", workspace },
            { "workspaces", { { "id", workspace }, { "name", "Espace" } } } });
    }
    return nlohmann::json { { "memberships", list } }.dump();
}

class WorkspaceTest : public AccountModelTest {
protected:
    // Stores a session, lets the backend accept its token and sets the address. Memberships and
    // the selection stay untouched: they come from a refresh or from the test itself.
    void signIn()
    {
        storeSession({ "access-backend-secret", "r-secret", "ana@orvalin.test" });
        peers.backend.acceptToken("access-backend-secret");
        model->account().accountEmail = std::string("ana@orvalin.test");
    }

    // Drives the executor until the refresh has finished, so its results can be checked right
    // after the call.
    void refresh() { syncWait(executor, model->account().refreshAccount()); }

    // Lists the team paths in the order the backend received them, one entry per request. The
    // account snapshot on /api/me is left out, which lets tests compare the exact load sequence.
    std::vector<std::string> teamPathsRequested()
    {
        std::vector<std::string> paths;
        for (auto const& request : peers.backend.requests()) {
            if (request.path.starts_with("/api/team-")) {
                paths.push_back(request.path);
            }
        }
        return paths;
    }
};

// --- Rights and selection -------------------------------------------------------------------------

TEST_F(WorkspaceTest, RightsFollowTheFirstMembershipOfTheActiveWorkspaceExactly)
{
    // Each row sets the memberships and the selection directly; rights are computed from these two
    // values without any request.
    struct Case {
        char const* name;
        std::vector<WorkspaceMembership> memberships;
        std::optional<UUID> selected;
        bool manages;
        bool owns;
    };
    // Owner, admin and it_admin may manage, and only owner owns. Roles compare exactly, so "Admin"
    // gives nothing. With member and owner entries for the same workspace, the search ends at the
    // first one and the result is no rights.
    std::vector<Case> const cases {
        { "nothing selected", { membership(workspaceA, "owner") }, std::nullopt, false, false },
        { "owner", { membership(workspaceA, "owner") }, uuid(workspaceA), true, true },
        { "admin", { membership(workspaceA, "admin") }, uuid(workspaceA), true, false },
        { "it_admin", { membership(workspaceA, "it_admin") }, uuid(workspaceA), true, false },
        { "member", { membership(workspaceA, "member") }, uuid(workspaceA), false, false },
        { "capital letter", { membership(workspaceA, "Admin") }, uuid(workspaceA), false, false },
        { "first duplicate wins", { membership(workspaceA, "member"), membership(workspaceA, "owner") },
            uuid(workspaceA), false, false },
        { "no matching membership", { membership(workspaceB, "owner") }, uuid(workspaceA), false, false },
    };
    for (auto const& c : cases) {
        model->account().memberships = c.memberships;
        model->account().selectedWorkspaceID = c.selected;
        EXPECT_EQ(model->account().canManageSelectedWorkspace(), c.manages) << c.name;
        EXPECT_EQ(model->account().isOwnerOfSelectedWorkspace(), c.owns) << c.name;
    }
}

// A selection once made is not moved by a refresh, even when its membership has disappeared.
TEST_F(WorkspaceTest, FirstRefreshSelectsTheFirstMembershipAndLaterOnesKeepTheSelection)
{
    signIn();
    peers.backend.setMe(meWith({ { workspaceA, "member" }, { workspaceB, "owner" } }));
    refresh();
    EXPECT_EQ(*model->account().selectedWorkspaceID, uuid(workspaceA));

    // Workspace A is gone from the reply. The selection stays on A and does not jump to B, and
    // since no membership matches A, the rights are gone although the user owns B.
    peers.backend.setMe(meWith({ { workspaceB, "owner" } }));
    refresh();
    EXPECT_EQ(*model->account().selectedWorkspaceID, uuid(workspaceA));
    EXPECT_FALSE(model->account().canManageSelectedWorkspace());
}

// No snapshot with memberships is scripted, so there is nothing to select. That counts as a
// complete refresh, not as a failure.
TEST_F(WorkspaceTest, RefreshWithoutMembershipsSelectsNothingAndLoadsNoTeamData)
{
    signIn();
    refresh();
    EXPECT_FALSE(model->account().selectedWorkspaceID->has_value());
    EXPECT_TRUE(teamPathsRequested().empty());
    EXPECT_FALSE(model->account().accountRefreshFailure->has_value());
}

// The second refresh fails at the snapshot. The membership from the first one must survive, and
// the error text goes both to the team message and to the refresh failure.
TEST_F(WorkspaceTest, AFailedSnapshotKeepsMembershipsAndPublishesTheSameTextTwice)
{
    signIn();
    peers.backend.setMe(meWith({ { workspaceA, "owner" } }));
    refresh();
    peers.backend.respondWith("/api/me", 500, "{}");
    refresh();
    EXPECT_EQ(model->account().memberships->size(), 1u);
    EXPECT_EQ(*model->account().teamMessage, "Le compte Orvalin est indisponible.");
    EXPECT_EQ(*model->account().accountRefreshFailure, *model->account().teamMessage);
}

TEST_F(WorkspaceTest, ACompleteRefreshSchedulesTheMetricsUploadAndAFailedOneDoesNot)
{
    std::vector<std::optional<UUID>> uploads;
    // The workspace is recorded at the call itself, not when the task is awaited. The lambda is no
    // coroutine: it returns the task of an inner one that captures nothing, so no suspended frame
    // depends on the captures.
    model->productMetricsUpload = [&](std::vector<LocalUsageEvent>, std::optional<UUID> workspaceID) -> Task<void> {
        uploads.push_back(workspaceID);
        return []() -> Task<void> { co_return; }();
    };
    model->productMetricsEnabled = true;
    model->aggregatedTelemetryEnabled = true;
    signIn();
    struct Case {
        char const* name;
        std::string me;
        std::optional<UUID> uploadedFor; // nothing: no upload
    };
    // Both rows expect exactly one upload. For the account without memberships it carries no
    // workspace id, for the other one it carries workspace A.
    Case const cases[] {
        { "no membership", meWith({}), std::optional<UUID>() },
        { "team data loaded", meWith({ { workspaceA, "member" } }), uuid(workspaceA) },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        uploads.clear();
        // Cleared for each row so that the time of the previous upload plays no part.
        model->lastMetricsUploadAt = std::nullopt;
        peers.backend.setMe(c.me);
        refresh();
        // The refresh only schedules the upload, so its end is awaited separately before the calls
        // are counted.
        syncWait(executor, model->productMetricsUploadsIdle());
        ASSERT_EQ(uploads.size(), 1u);
        EXPECT_EQ(uploads[0], c.uploadedFor);
    }

    uploads.clear();
    model->lastMetricsUploadAt = std::nullopt;
    // Snippets are the last resource of the sequence, so even a failure at the very end keeps the
    // upload from being scheduled.
    peers.backend.respondWith("/api/team-snippets", 500, "{}");
    refresh();
    syncWait(executor, model->productMetricsUploadsIdle());
    EXPECT_TRUE(uploads.empty());
}

// --- Team data loads ------------------------------------------------------------------------------

TEST_F(WorkspaceTest, AMemberRefreshSkipsTheManagersRequestsAndEmptiesTheirData)
{
    signIn();
    peers.backend.setMe(meWith({ { workspaceA, "member" } }));
    peers.backend.setTeamReply("GET", "/api/team-members", oneMember);
    peers.backend.setTeamReply("GET", "/api/team-snippets", oneSnippet);
    // Leftovers of a manager's session: one invitation, a usage summary and one audit event. A
    // member's refresh requests none of them and has to empty all three.
    model->account().invitations = std::vector<TeamInvitation>(1);
    model->account().teamUsage = TeamUsageSummary {};
    model->account().teamAuditEvents = std::vector<TeamAuditEvent>(1);
    refresh();
    // The exact list proves order as well as absence: usage, invitations and audit are not asked
    // for at all.
    EXPECT_EQ(teamPathsRequested(),
        (std::vector<std::string> {
            "/api/team-members", "/api/team-policies", "/api/team-dictionary", "/api/team-snippets" }));
    EXPECT_EQ(model->account().teamMembers->size(), 1u);
    EXPECT_EQ(model->account().teamSnippets->size(), 1u);
    EXPECT_TRUE(model->account().invitations->empty());
    EXPECT_FALSE(model->account().teamUsage->has_value());
    EXPECT_TRUE(model->account().teamAuditEvents->empty());
}

// The policy is loaded early in the sequence, so its flag is already known when the usage would be
// requested. An admin with the dashboard hidden therefore makes six requests and none for usage.
TEST_F(WorkspaceTest, AManagerLoadsEverythingButTheHiddenUsage)
{
    signIn();
    peers.backend.setMe(meWith({ { workspaceA, "admin" } }));
    peers.backend.setTeamReply("GET", "/api/team-policies", R"({"policy":{"hide_usage_dashboard":true}})");
    peers.backend.setTeamReply("GET", "/api/team-invites", oneInvitation);
    peers.backend.setTeamReply("GET", "/api/team-audit", oneEvent);
    // An older summary that must disappear, because skipping the request alone would leave it on
    // display.
    model->account().teamUsage = TeamUsageSummary {};
    refresh();
    EXPECT_EQ(teamPathsRequested(),
        (std::vector<std::string> { "/api/team-members", "/api/team-policies", "/api/team-invites", "/api/team-audit",
            "/api/team-dictionary", "/api/team-snippets" }));
    EXPECT_FALSE(model->account().teamUsage->has_value());
    EXPECT_EQ(model->account().invitations->size(), 1u);
    EXPECT_EQ(model->account().teamAuditEvents->size(), 1u);
}

// A reply that cannot be decoded gives a sentence naming the resource, whereas an HTTP error gives
// the general text. Either one ends the sequence.
TEST_F(WorkspaceTest, AFailingUsageLoadNamesItsResourceAndStopsTheSequence)
{
    signIn();
    peers.backend.setMe(meWith({ { workspaceA, "owner" } }));
    peers.backend.setTeamReply("GET", "/api/team-snippets", oneSnippet);
    // This policy arrives before the usage fails. Enforcement waits for the whole load, so auto
    // tone must stay on.
    peers.backend.setTeamReply("GET", "/api/team-policies", R"({"policy":{"disable_auto_tone":true}})");
    // The status is 200 but the number of days is a string, so the failure comes from decoding,
    // not from the status.
    peers.backend.respondWith("/api/team-usage", 200, R"({"period_days":"sept"})");
    refresh();
    auto const expected = "Le service a renvoyé une réponse inattendue en chargeant les statistiques d’usage. "
                          "Réessayez ; si cela persiste, signalez-le avec cette phrase.";
    EXPECT_EQ(*model->account().teamMessage, expected);
    EXPECT_EQ(*model->account().accountRefreshFailure, expected);
    // A snippet was scripted, so an empty list shows that the sequence stopped before reaching it.
    EXPECT_TRUE(model->account().teamSnippets->empty());
    EXPECT_TRUE(*model->library().autoToneEnabled) << "the policy must not be enforced after a failed load";

    peers.backend.respondWith("/api/team-usage", 503, "");
    refresh();
    EXPECT_EQ(*model->account().accountRefreshFailure, "Le service équipe est indisponible.");
}

// A reply that was on its way when the user signed out must not fill the state of a signed-out
// account. The members request is held at the backend so that the sign-out surely falls between
// request and reply.
TEST_F(WorkspaceTest, ResultsArrivingAfterSignOutAreDropped)
{
    signIn();
    peers.backend.setMe(meWith({ { workspaceA, "owner" } }));
    peers.backend.setTeamReply("GET", "/api/team-members", oneMember);
    peers.backend.stall("/api/team-members");
    // Started without waiting for it, because the test has to act while the refresh is suspended.
    auto refreshing = spawn(executor, model->account().refreshAccount());
    // The snapshot comes first: keep the main actor turning until the members request is out.
    for (int round = 0; round < 2000 && requestsTo(peers.backend, "/api/team-members").empty(); ++round) {
        executor.runUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    waitForRequests(peers.backend, "/api/team-members");
    // Has to come before the stalls are released; the other way round the reply could be published
    // while the account is still signed in.
    model->account().signOut();
    peers.backend.server().releaseStalls();
    join(refreshing);
    EXPECT_TRUE(model->account().teamMembers->empty());
    EXPECT_FALSE(model->account().teamMessage->has_value());
    // The refresh does not go on to the policies either once the account has gone.
    EXPECT_EQ(teamPathsRequested(), (std::vector<std::string> { "/api/team-members" }));
}

// The closing line depends on the outcome: a confirmation in A, nothing in B where an invitation
// is pending, and a hint when no workspace is picked.
TEST_F(WorkspaceTest, PickingAWorkspaceEndsWithItsStatusLine)
{
    signIn();
    model->account().memberships = std::vector { membership(workspaceA, "member"), membership(workspaceB, "admin") };
    model->account().selectedWorkspaceID = uuid(workspaceA);
    model->account().refreshWorkspace(uuid(workspaceA));
    settle();
    EXPECT_EQ(*model->account().teamMessage, "Espace actualisé.");

    peers.backend.setTeamReply("GET", "/api/team-invites", oneInvitation);
    // The selection is written first and refreshWorkspace is called second, with the same id.
    model->account().selectedWorkspaceID = uuid(workspaceB);
    model->account().refreshWorkspace(uuid(workspaceB));
    settle();
    EXPECT_FALSE(model->account().teamMessage->has_value()) << "pending invitations clear the line";
    EXPECT_EQ(model->account().invitations->size(), 1u);

    // No settle() follows: with no workspace there is nothing to load, and the message is set
    // before the call returns.
    model->account().refreshWorkspace(std::nullopt);
    EXPECT_EQ(*model->account().teamMessage, "Créez ou rejoignez un espace dans Supabase pour activer les équipes.");
}

// Members load before the policies and are published as they arrive, so a failure in between does
// not take them back. The refresh failure stays empty, since only the team message reports a pick
// that went wrong.
TEST_F(WorkspaceTest, APolicyFailureWhilePickingLeavesTheMembersAlreadySwitched)
{
    signIn();
    model->account().memberships = std::vector { membership(workspaceA, "owner") };
    model->account().selectedWorkspaceID = uuid(workspaceA);
    peers.backend.setTeamReply("GET", "/api/team-members", oneMember);
    peers.backend.respondWith("/api/team-policies", 500, "");
    model->account().refreshWorkspace(uuid(workspaceA));
    settle();
    EXPECT_EQ(*model->account().teamMessage, "Le service équipe est indisponible.");
    EXPECT_EQ(model->account().teamMembers->size(), 1u);
    EXPECT_FALSE(model->account().accountRefreshFailure->has_value());
}

// Without a selected workspace the call does nothing, not even show a message. The second half
// selects one but sets no membership, so a role change needs a workspace and no local management
// right.
TEST_F(WorkspaceTest, RoleChangeReloadsMembersAndNeedsAWorkspace)
{
    signIn();
    TeamMember member;
    member.userID = uuid("11111111-1111-4111-8111-111111111111");
    model->account().updateRole(member, "admin");
    settle();
    EXPECT_TRUE(peers.backend.requests().empty());
    EXPECT_FALSE(model->account().teamMessage->has_value());

    model->account().selectedWorkspaceID = uuid(workspaceA);
    peers.backend.setTeamReply("GET", "/api/team-members", oneMember);
    model->account().updateRole(member, "admin");
    settle();
    EXPECT_EQ(*model->account().teamMessage, "Rôle mis à jour.");
    EXPECT_EQ(model->account().teamMembers->size(), 1u);
    // The first request on this path is the change itself; the reload of the members follows it.
    EXPECT_EQ(nlohmann::json::parse(requestsTo(peers.backend, "/api/team-members").front().body)["role"], "admin");
}

// --- Leaving the account --------------------------------------------------------------------------

TEST_F(WorkspaceTest, SignOutAndDeletionLeaveNoTeamStateToTheNextAccount)
{
    // The two ways of leaving share one list of checks, so each has to clear the same state.
    struct Case {
        char const* name;
        std::function<void()> leave;
    };
    Case const cases[] {
        { "sign-out", [&] { model->account().signOut(); } },
        { "account deletion",
            [&] {
                // Deletion expects this word to have been typed as a confirmation beforehand.
                model->account().accountDeletionConfirmation = std::string("DELETE");
                model->account().deleteAccount();
            } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Signing in is part of the loop because the row before has just left the account.
        signIn();
        peers.backend.setMe(meWith({ { workspaceA, "owner" } }));
        peers.backend.setTeamReply("GET", "/api/team-members", oneMember);
        peers.backend.setTeamReply("GET", "/api/team-invites", oneInvitation);
        peers.backend.setTeamReply("GET", "/api/team-audit", oneEvent);
        peers.backend.setTeamReply("GET", "/api/team-snippets", oneSnippet);
        peers.backend.setTeamReply(
            "GET", "/api/team-policies", R"({"policy":{"application_denylist":["com.example.chat"]}})");
        refresh();
        // Shows that the refresh filled the state; otherwise the checks for emptiness below would
        // prove nothing.
        ASSERT_EQ(model->account().teamSnippets->size(), 1u);
        // These two secrets do not come from a refresh, so they are set by hand. Neither may be
        // visible to whoever signs in next.
        model->account().latestSCIMToken = std::string("scim-secret");
        model->account().invitationAcceptanceToken = std::string("invitation-secret");

        c.leave();
        settle();

        EXPECT_EQ(*model->account().accountEmail, std::nullopt);
        EXPECT_TRUE(model->account().teamMembers->empty());
        EXPECT_TRUE(model->account().invitations->empty());
        EXPECT_EQ(*model->account().teamUsage, std::nullopt);
        EXPECT_TRUE(model->account().teamAuditEvents->empty());
        EXPECT_EQ(*model->account().teamPolicy, TeamPolicy {});
        EXPECT_EQ(*model->account().enterpriseApplicationDenylist, "");
        EXPECT_TRUE(model->account().teamDictionaryEntries->empty());
        EXPECT_TRUE(model->account().teamSnippets->empty());
        // The snippets offered to dictation must be gone as well, not only the list shown for the
        // team.
        EXPECT_TRUE(model->account().dictationSnippets().empty());
        EXPECT_EQ(*model->account().latestSCIMToken, std::nullopt);
        EXPECT_EQ(*model->account().invitationAcceptanceToken, "");
    }
}

// --- Policy enforcement ---------------------------------------------------------------------------

class PolicyEnforcementTest : public AccountModelTest {
protected:
    // Every test starts with all the settings on, so whatever is off afterwards was switched off
    // by the policy.
    PolicyEnforcementTest() { rebuild(); }

    // A model over the temporary library with everything the policy may switch off turned on.
    void rebuild()
    {
        // Removed before loading so that a library written by an earlier model cannot bring its
        // settings into this one.
        std::filesystem::remove(libraryFile());
        model = std::make_unique<LumoraModel>(LumoraModel::Services { peers.defaults, executor, [] { return false; } },
            std::make_shared<LocalLibraryStore>(LocalLibraryStore::inDirectory(folder.path())), nullptr,
            LocalUsageStore(peers.defaults), nullptr);
        model->library().loadLibrary();
        model->library().contextAwarenessEnabled = true;
        model->dictation().developerContextEnabled = true;
        model->dictation().developerCloudContextConsent = true;
        model->engines().cloudTranscriptionConsent = true;
        model->engines().asrProviderPreference = ASRProviderPreference::cloudOnly;
        model->aggregatedTelemetryEnabled = true;
        model->productMetricsEnabled = true;
        model->personalSyncEnabled = true;
        model->localRetentionMode = LocalRetentionMode::forever;
        model->library().autoToneEnabled = true;
        // An empty event list is enough, since the tests look only at whether the key is present.
        // A policy that clears the usage events removes the key.
        peers.defaults.set(LocalUsageStore::defaultKey, std::string("[]"));
        // Loading or changing settings may have written the file. Removing it last means that a
        // file found after enforcement was saved by the enforcement.
        std::filesystem::remove(libraryFile());
    }

    std::filesystem::path libraryFile() const { return folder.path() / LocalLibraryStore::fileName; }

    TemporaryFolder folder { "lumora-team-policy" };
};

// Runs each switch alone against a fresh model and compares all the settings, so a side effect on
// an unrelated one is noticed as well.
TEST_F(PolicyEnforcementTest, EachSwitchTurnsOffOnlyItsSettings)
{
    // The defaults describe an untouched model, and a row names only what its switch changes.
    // Designated initialisers must follow the order of declaration, so a new field has to be
    // placed with that in mind.
    struct Expected {
        bool context = true, developer = true, cloudConsent = true, telemetry = true, metrics = true, sync = true,
             autoTone = true, usageEvents = true;
        ASRProviderPreference provider = ASRProviderPreference::cloudOnly;
        LocalRetentionMode retention = LocalRetentionMode::forever;
    };
    struct Case {
        char const* name;
        // A pointer to member lets one loop set a different switch for each row.
        bool TeamPolicy::*flag;
        Expected expected;
    };
    // Some switches reach further than their name: the cloud one also turns off auto tone and
    // moves a cloud-only provider to local-only, and zero retention stops personal sync besides
    // clearing the history. Note sharing changes no local setting, so its row expects all
    // defaults.
    std::vector<Case> const cases {
        { "context", &TeamPolicy::disableContextAwareness, { .context = false, .developer = false } },
        { "cloud", &TeamPolicy::disableCloudTranscription,
            { .cloudConsent = false, .autoTone = false, .provider = ASRProviderPreference::localOnly } },
        { "metrics", &TeamPolicy::disableAggregateMetrics,
            { .telemetry = false, .metrics = false, .usageEvents = false } },
        { "sync", &TeamPolicy::disablePersonalSync, { .sync = false } },
        // Retention "never" also clears the local usage events.
        { "history", &TeamPolicy::disableLocalHistory,
            { .usageEvents = false, .retention = LocalRetentionMode::never } },
        { "zero retention", &TeamPolicy::zeroDataRetention,
            { .sync = false, .usageEvents = false, .retention = LocalRetentionMode::never } },
        { "auto tone", &TeamPolicy::disableAutoTone, { .autoTone = false } },
        { "note sharing is not local", &TeamPolicy::disableNoteSharing, {} },
    };
    for (auto const& c : cases) {
        // Enforcement only switches things off, so without a fresh model the effects of earlier
        // rows would add up.
        rebuild();
        TeamPolicy policy;
        // Member access binds tighter than the pointer-to-member operator, so this reads as
        // policy.*(c.flag).
        policy.*c.flag = true;
        model->account().teamPolicy = policy;
        model->account().enforceTeamPolicy();
        auto const& m = *model;
        EXPECT_EQ(*m.library().contextAwarenessEnabled, c.expected.context) << c.name;
        EXPECT_EQ(*m.dictation().developerContextEnabled, c.expected.developer) << c.name;
        // Shares its expected value with the developer context, as the two are switched off
        // together.
        EXPECT_EQ(*m.dictation().developerCloudContextConsent, c.expected.developer) << c.name;
        EXPECT_EQ(*m.engines().cloudTranscriptionConsent, c.expected.cloudConsent) << c.name;
        EXPECT_EQ(*m.engines().asrProviderPreference, c.expected.provider) << c.name;
        EXPECT_EQ(*m.aggregatedTelemetryEnabled, c.expected.telemetry) << c.name;
        EXPECT_EQ(*m.productMetricsEnabled, c.expected.metrics) << c.name;
        EXPECT_EQ(*m.personalSyncEnabled, c.expected.sync) << c.name;
        EXPECT_EQ(*m.localRetentionMode, c.expected.retention) << c.name;
        EXPECT_EQ(*m.library().autoToneEnabled, c.expected.autoTone) << c.name;
        EXPECT_EQ(peers.defaults.isPresent(LocalUsageStore::defaultKey), c.expected.usageEvents) << c.name;
        EXPECT_TRUE(std::filesystem::exists(libraryFile())) << c.name << ": the library is saved";
    }
}

// Only a cloud-only preference is moved to local-only. An automatic one stays, and the withdrawn
// consent is what keeps the cloud out.
TEST_F(PolicyEnforcementTest, CloudSwitchKeepsAnAutomaticProviderAndRelaxingRestoresNothing)
{
    model->engines().asrProviderPreference = ASRProviderPreference::automatic;
    TeamPolicy policy;
    policy.disableCloudTranscription = true;
    model->account().teamPolicy = policy;
    model->account().enforceTeamPolicy();
    EXPECT_EQ(*model->engines().asrProviderPreference, ASRProviderPreference::automatic);
    EXPECT_FALSE(*model->engines().cloudTranscriptionConsent);

    // An empty policy lifts the restriction but does not turn anything back on: consent and auto
    // tone remain off until someone changes them.
    model->account().teamPolicy = TeamPolicy {};
    model->account().enforceTeamPolicy();
    EXPECT_FALSE(*model->engines().cloudTranscriptionConsent);
    EXPECT_FALSE(*model->library().autoToneEnabled);
}

// --- Administration ------------------------------------------------------------------------------

TEST_F(WorkspaceTest, EnterpriseControlsAreSentNormalisedAndShownAsTheBackendKeepsThem)
{
    signIn();
    model->account().memberships = std::vector { membership(workspaceA, "admin") };
    model->account().selectedWorkspaceID = uuid(workspaceA);
    // A switch that is already on; it has to travel with the lists, since applying the controls
    // sends the whole policy.
    TeamPolicy current;
    current.disableAutoTone = true;
    model->account().teamPolicy = current;
    // Trimmed and put in lower case, giving "orvalin.test" both in the request and in the field
    // afterwards.
    model->account().enterpriseAutoInviteDomain = std::string("  Orvalin.TEST\n");
    // Splits into b, an empty line, a and b. Without blanks and duplicates, and sorted, that is a
    // and b, which the field then shows as "a\nb".
    model->account().enterpriseApplicationDenylist = std::string("b\n\n  a  \r\nb");
    // Nothing but blank lines has to become an empty array in the request, neither null nor a list
    // with empty strings.
    model->account().enterpriseIPAllowlist = std::string("\n \n");
    model->account().applyEnterpriseControls();
    settle();
    // at(0) throws when no request was sent, so the test fails there instead of reading out of
    // range.
    auto sent = nlohmann::json::parse(requestsTo(peers.backend, "/api/team-policies").at(0).body);
    EXPECT_EQ(sent["auto_invite_domain"], "orvalin.test");
    EXPECT_EQ(sent["application_denylist"], (nlohmann::json { "a", "b" }));
    EXPECT_EQ(sent["ip_allowlist"], nlohmann::json::array());
    EXPECT_EQ(sent["disable_auto_tone"], true) << "switches are sent unchanged";
    EXPECT_EQ(*model->account().enterpriseApplicationDenylist, "a\nb");
    EXPECT_EQ(*model->account().enterpriseAutoInviteDomain, "orvalin.test");
    EXPECT_EQ(*model->account().teamMessage, "Contrôles entreprise appliqués.");
    EXPECT_EQ(requestsTo(peers.backend, "/api/team-audit").size(), 1u);
}

// A member's switch is ignored without a message. For an owner the policy changes only after the
// backend has accepted it, and then it takes effect on the local settings at once.
TEST_F(WorkspaceTest, PolicySwitchesNeedAManagerAndWaitForTheBackend)
{
    signIn();
    model->account().memberships = std::vector { membership(workspaceA, "member") };
    model->account().selectedWorkspaceID = uuid(workspaceA);
    model->account().setTeamPolicyFlag(&TeamPolicy::disableAutoTone, true);
    settle();
    EXPECT_TRUE(peers.backend.requests().empty());
    EXPECT_FALSE(model->account().teamMessage->has_value());

    model->account().memberships = std::vector { membership(workspaceA, "owner") };
    // Only the audit reload fails. The accepted change must remain in force and the failure must
    // still be reported.
    peers.backend.respondWith("/api/team-audit", 500, "");
    model->account().setTeamPolicyFlag(&TeamPolicy::disableAutoTone, true);
    // Checked before settle(), while the request cannot have been answered yet.
    EXPECT_FALSE(model->account().teamPolicy->disableAutoTone) << "nothing changes before the backend answers";
    settle();
    EXPECT_TRUE(model->account().teamPolicy->disableAutoTone);
    EXPECT_FALSE(*model->library().autoToneEnabled) << "the new policy applies locally";
    EXPECT_EQ(*model->account().teamMessage, "Le service équipe est indisponible.") << "the failed audit reload shows";
}

// A change made while another is pending is dropped, not queued. The late reply keeps the first
// one pending for as long as the test needs.
TEST_F(WorkspaceTest, NoPolicyChangeStartsWhileAnotherIsOnItsWay)
{
    signIn();
    model->account().memberships = std::vector { membership(workspaceA, "owner") };
    model->account().selectedWorkspaceID = uuid(workspaceA);
    peers.backend.answerLate("/api/team-policies");
    // Turns the executor until the backend has seen count policy requests in total, with the same
    // limit of 2000 rounds. settle() would not do here, as the reply is being held back.
    auto const untilRequests = [&](std::size_t count) {
        for (int round = 0; round < 2000 && requestsTo(peers.backend, "/api/team-policies").size() < count; ++round) {
            executor.runUntilIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        waitForRequests(peers.backend, "/api/team-policies", count);
    };
    model->account().setTeamPolicyFlag(&TeamPolicy::disableCloudTranscription, true);
    // The flag is set before the call returns, so there is no gap in which a second change could
    // start.
    EXPECT_TRUE(*model->account().isPushingTeamPolicy);
    untilRequests(1);
    // Each would send the stored policy with only its own change, undoing the first one on the backend.
    model->account().setTeamPolicyFlag(&TeamPolicy::enforceSSO, true);
    model->account().enterpriseIPAllowlist = std::string("10.0.0.1");
    model->account().applyEnterpriseControls();
    peers.backend.server().releaseStalls();
    settle();
    // Still one request after everything has settled: neither the SSO switch nor the address list
    // was sent later.
    EXPECT_EQ(requestsTo(peers.backend, "/api/team-policies").size(), 1u);
    EXPECT_FALSE(*model->account().isPushingTeamPolicy);
    EXPECT_TRUE(model->account().teamPolicy->disableCloudTranscription);

    model->account().setTeamPolicyFlag(&TeamPolicy::enforceSSO, true);
    // The count includes the first request, so 2 means that the new change has gone out.
    untilRequests(2);
    // The path still answers late, so the second reply has to be released as well.
    peers.backend.server().releaseStalls();
    settle();
    auto const sent = nlohmann::json::parse(requestsTo(peers.backend, "/api/team-policies").at(1).body);
    EXPECT_EQ(sent["disable_cloud_transcription"], true) << "the next change builds on the kept policy";
    EXPECT_EQ(sent["enforce_sso"], true);
    EXPECT_FALSE(*model->account().isPushingTeamPolicy);
}

// --- Enterprise lists -----------------------------------------------------------------------------

TEST(EnterpriseListEntries, SplitsAtEveryLineBreakTrimsDeduplicatesAndSorts)
{
    // Calls the splitting function directly, without a model or a backend.
    struct Case {
        char const* name;
        std::string text;
        std::vector<std::string> entries;
    };
    // Sorting is by character, so "Zoom" comes before "zoom" and "*" before "1". Entries are
    // trimmed but not validated or rewritten, which is why an address range and a wildcard pass
    // through. In the row of other breaks the literal is cut after each hex escape: the next
    // letter, d, e or f, is itself a hex digit and would be read as part of the escape.
    std::vector<Case> const cases {
        { "mixed breaks", "b\n\n  a  \r\nb", { "a", "b" } },
        { "only blank lines", "\n  \n\r\n\t", {} },
        { "case is significant", "Zoom\nzoom", { "Zoom", "zoom" } },
        { "other breaks",
            "c\va\fb\xC2\x85"
            "d\xE2\x80\xA8"
            "e\xE2\x80\xA9"
            "f\rg",
            { "a", "b", "c", "d", "e", "f", "g" } },
        { "kept as typed", " 10.0.0.0/8 \n*.exemple.fr", { "*.exemple.fr", "10.0.0.0/8" } },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(AccountState::enterpriseListEntries(c.text), c.entries) << c.name;
    }
}

} // namespace
} // namespace lumora::test
