#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "account/Announcement.hpp"
#include "account/SupabaseSession.hpp"
#include "account/SyncEngine.hpp"
#include "account/WorkspaceMembership.hpp"
#include "app/ModelTopic.hpp"
#include "app/Snippet.hpp"
#include "platform/text/DateFormats.hpp"
#include "platform/text/UUID.hpp"
#include "platform/ui/Observable.hpp"
#include "runtime/Task.hpp"
#include "teams/TeamAuditEvent.hpp"
#include "teams/TeamDictionaryEntry.hpp"
#include "teams/TeamInvitation.hpp"
#include "teams/TeamMember.hpp"
#include "teams/TeamPolicy.hpp"
#include "teams/TeamSnippet.hpp"
#include "teams/TeamUsageSummary.hpp"

namespace lumora {

class LumoraModel;
struct AccountServices;
class AccountTasks;
class UserDefaults;

// The account, its session, workspaces, team administration and announcements: the model's account topic.
// Main actor only, like the model that owns it.
class AccountState : public ModelTopic {
public:
    explicit AccountState(LumoraModel& model);
    ~AccountState();

    // Start-up: the authentication service's address and key from the product web service's "api/config". Every
    // failure keeps the stored values; a transport or decoding failure, or refused values, say so.
    Task<void> fetchHostedConfiguration();
    // --- Account, session, workspaces and announcements -------------------------------------------
    ui::Published<std::optional<std::string>> accountRefreshFailure { owner_, std::nullopt };
    ui::Published<std::string> backendURL { owner_, {} };
    ui::Published<std::string> supabaseURL { owner_, {} };
    ui::Published<std::string> supabaseAnonKey { owner_, {} };
    ui::Published<std::string> signInEmail { owner_, {} };
    ui::Published<std::string> accountPassword { owner_, {} };
    ui::Published<bool> requiresPasswordUpdate { owner_, false };
    ui::Published<std::string> replacementPassword { owner_, {} };
    ui::Published<std::optional<std::string>> accountEmail { owner_, std::nullopt };
    ui::Published<std::optional<std::string>> authMessage { owner_, std::nullopt };
    ui::Published<bool> awaitingEmailConfirmation { owner_, false };
    ui::Published<bool> isAuthenticating { owner_, false };
    ui::Published<bool> isRestoringSession { owner_, true };
    ui::Published<std::vector<WorkspaceMembership>> memberships { owner_, {} };
    ui::Published<std::optional<UUID>> selectedWorkspaceID { owner_, std::nullopt };
    ui::Published<std::string> accountDeletionConfirmation { owner_, {} };
    ui::Published<bool> isManagingAccountData { owner_, false };
    ui::Published<std::optional<std::string>> accountDataMessage { owner_, std::nullopt };
    ui::Published<std::set<std::string>> readAnnouncementIDs { owner_, {} };
    SyncEngine syncEngine;
    std::optional<std::string> pkceVerifier;
    std::int64_t sessionGeneration = 0;
    std::optional<UUID> activeSessionRefreshID;

    // --- Account actions: sign-in, links, recovery, session, export, deletion (src/account) --------
    // Connects the account work to the network, keychain and desktop; until then every action
    // finds no configuration and sends nothing.
    void attachAccountServices(std::shared_ptr<AccountServices> services);
    AccountServices const* accountServices() const { return accountServices_.get(); }
    // Start-up: restores the stored session once, then refreshes it every 2700 s.
    void startSessionMaintenance();
    static constexpr double sessionRefreshIntervalSeconds = 2700;
    // Waits for the account tasks started so far (tests, shutdown).
    Task<void> accountTasksIdle();

    bool canDeleteAccount() const;
    Task<void> applySignedInSession(
        SupabaseSession session, std::string email, bool rememberSession, std::int64_t generation);
    void authenticate(bool createAccount, bool rememberSession);
    Task<bool> isSingleSignOnRequired(std::string email);
    void continueWithSingleSignOn();
    // The "lumora://auth/callback" step of handleIncomingURL.
    void handleSignInLink(std::string_view url);
    // "lumora://invite" links, whose acceptance belongs to the workspace work.
    static bool isInvitationLink(std::string_view url);
    void requestPasswordRecovery();
    void resendConfirmationEmail();
    void updatePassword();
    Task<void> restoreSession();
    Task<void> refreshSession();
    void signOut();
    void deleteAccount();
    Task<void> exportAccountData();
    // Memberships and the active workspace from "api/me" (src/account/LumoraModel+Workspace.cpp).
    Task<void> refreshAccount();

    // The account work's tasks and services, shared with the model's other topics.
    AccountTasks& accountTasks();
    std::shared_ptr<AccountServices> accountServices_;
    std::shared_ptr<AccountTasks> accountTasks_;

public:
    // --- Team administration ----------------------------------------------------------------------
    ui::Published<std::vector<TeamInvitation>> invitations { owner_, {} };
    ui::Published<std::vector<TeamMember>> teamMembers { owner_, {} };
    ui::Published<std::optional<TeamUsageSummary>> teamUsage { owner_, std::nullopt };
    ui::Published<std::vector<TeamAuditEvent>> teamAuditEvents { owner_, {} };
    ui::Published<TeamPolicy> teamPolicy { owner_, TeamPolicy {} };
    // While a policy change is on its way no other may start: each sends the whole policy, so a second one would
    // undo the first on the backend.
    ui::Published<bool> isPushingTeamPolicy { owner_, false };
    ui::Published<std::string> enterpriseAutoInviteDomain { owner_, {} };
    ui::Published<std::string> enterpriseApplicationDenylist { owner_, {} };
    ui::Published<std::string> enterpriseBrowserURLDenylist { owner_, {} };
    ui::Published<std::string> enterpriseIPAllowlist { owner_, {} };
    ui::Published<std::vector<TeamDictionaryEntry>> teamDictionaryEntries { owner_, {} };
    ui::Published<std::vector<TeamSnippet>> teamSnippets { owner_, {} };
    ui::Published<std::string> newTeamDictionaryTerm { owner_, {} };
    ui::Published<std::string> newTeamDictionaryPronunciation { owner_, {} };
    ui::Published<std::string> newTeamSnippetTrigger { owner_, {} };
    ui::Published<std::string> newTeamSnippetContent { owner_, {} };
    ui::Published<std::string> invitationAcceptanceToken { owner_, {} };
    ui::Published<bool> pendingTeamInvitationConfirmation { owner_, false };
    ui::Published<std::optional<std::string>> pendingInvitationWorkspaceName { owner_, std::nullopt };
    ui::Published<std::optional<std::string>> pendingInvitationIssuer { owner_, std::nullopt };
    ui::Published<std::optional<std::string>> latestInvitationLink { owner_, std::nullopt };
    ui::Published<std::optional<std::string>> latestSCIMToken { owner_, std::nullopt };
    ui::Published<std::string> scimBaseURL { owner_, std::string(productWebsite) + "/api/scim/v2" };
    ui::Published<std::optional<std::string>> teamMessage { owner_, std::nullopt };
    ui::Published<std::string> invitationRole { owner_, "member" };
    ui::Published<std::string> invitationEmail { owner_, {} };

    // --- Workspaces: rights, team data, policy, invitations, shared snippets (src/account/LumoraModel+Workspace.cpp)
    // The first membership of the active workspace decides; roles compare exactly.
    bool canManageSelectedWorkspace() const;
    bool isOwnerOfSelectedWorkspace() const;
    // The Team page's workspace picker: nothing publishes a hint, a workspace starts its load.
    void refreshWorkspace(std::optional<UUID> workspaceID);
    Task<void> loadWorkspace(UUID workspaceID);
    // Start a task with the active workspace when one is selected and `when` holds.
    void startWorkspaceTask(
        std::function<bool(LumoraModel const&)> when, std::function<Task<void>(LumoraModel&, UUID)> operation);
    void startWorkspaceItemTask(
        TeamDictionaryEntry item, std::function<Task<void>(LumoraModel&, TeamDictionaryEntry, UUID)> operation);
    void startWorkspaceItemTask(TeamSnippet item, std::function<Task<void>(LumoraModel&, TeamSnippet, UUID)> operation);
    void updateRole(TeamMember member, std::string role);
    // Switches off what the active policy forbids, then saves the library.
    void enforceTeamPolicy();
    void populateEnterpriseControls();
    static std::vector<std::string> enterpriseListEntries(std::string_view text);
    // Administration: send a changed policy and take the backend's (managers only; silent otherwise).
    void setTeamPolicyFlag(bool TeamPolicy::*flag, bool value);
    void applyEnterpriseControls();
    // Workspace administration (src/account/LumoraModel+Administration.cpp). Each checks the active workspace and
    // its rights, then starts one task that ends with a line in `teamMessage`; only the invitation reports a
    // failed check. Invitation links and SCIM tokens are copied to `pasteboard()`.
    void createInvitation();
    void createSCIMToken(); // owners only
    void revokeSCIMTokens(); // owners only
    // The cost centre is sent as typed, empty included.
    void updateCostCenter(TeamMember member, std::string costCenter);
    // Attempted without a rights check: the backend decides.
    void removeTeamMember(TeamMember member);
    void saveTeamDictionaryEntry();
    void deleteTeamDictionaryEntry(TeamDictionaryEntry entry);
    void saveTeamSnippet();
    void deleteTeamSnippet(TeamSnippet snippet);
    // Downloads the usage CSV and writes it, unchanged, where the save panel of `filePanels()` points.
    void exportTeamUsage();
    // The "lumora://invite" branch of handleIncomingURL.
    void handleInvitationLink(std::string_view url);
    void acceptInvitation();
    void declineInvitation();
    // Personal snippets over the active workspace's shared ones that fit the dictation language.
    std::vector<Snippet> dictationSnippets() const;
    // Shows the team digest (title, body); connected by the notifications work. Without it no digest is due.
    std::function<void(std::string const& title, std::string const& body)> teamDigestPoster;
    // At most one digest per calendar day of the time zone, when the "teamDigest" category is on.
    void postTeamDigestIfDue(Date now, std::string const& timeZoneId, UserDefaults& defaults);
    // Announcements feed: fetched once per launch, read identifiers kept in the user defaults.
    ui::Published<std::vector<Announcement>> announcements { owner_, {} };
    void loadReadAnnouncements();
    Task<void> refreshAnnouncements();
    std::optional<Announcement> currentAnnouncement() const;
    void markAnnouncementRead(Announcement announcement);
    // The product's web service, base of the SCIM address shown to administrators.
    static constexpr char const* productWebsite = "https://orvalin.app";
    // Its pages the sign-in screen and the settings link to.
    static std::string helpCenterAddress();
    static std::string privacyAddress();
    static std::string termsAddress();
    // Opens `address` in the default browser through the account services; nothing without them.
    void openWebAddress(std::string const& address) const;
};

} // namespace lumora
