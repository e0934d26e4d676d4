/*
 * Loads the account snapshot and the selected workspace's team data, and publishes both in
 * AccountState on the main executor. refreshAccount starts from the memberships, while
 * refreshWorkspace starts loadWorkspace as an account task; both send their team loads one after
 * another through TeamLoads and stop at the first failure. sessionGeneration, read before a
 * request and compared after it, keeps late answers out of a changed session. A loaded policy is
 * then applied to the local settings. Invitation links, the daily digest, announcements and
 * snippet merging work on the same state.
 */
#include "account/AccountClient.hpp"
#include "account/AccountServices.hpp"
#include "account/AccountState.hpp"
#include "account/AccountTasks.hpp"
#include "account/AnnouncementsFeed.hpp"
#include "account/LoadFailureMessage.hpp"
#include "account/detail/AccountFlow.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "dictation/DictationState.hpp"
#include "dictation/EngineState.hpp"
#include "dictation/NotificationCategory.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "platform/defaults/UserDefaults.hpp"
#include "platform/text/DateFormats.hpp"
#include "platform/text/TextFolding.hpp"
#include "runtime/MainExecutor.hpp"
#include "teams/InvitationLink.hpp"
#include "teams/TeamClient.hpp"
#include "teams/TeamDigest.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>

namespace lumora {
namespace {

// Compared exactly, so case matters: "owner" grants management, "Owner" does not. An "admin"
// passes this list but is not an owner for isOwnerOfSelectedWorkspace.
constexpr std::array<std::string_view, 3> managingRoles { "owner", "admin", "it_admin" };

// The role of the first membership of the active workspace; later duplicates are not looked at.
std::optional<std::string> selectedRole(LumoraModel const& model)
{
    // The field wraps an optional: the arrow or one star reaches the optional, a second star the
    // UUID. This check is what allows the double dereference in the loop.
    if (!model.account().selectedWorkspaceID->has_value()) {
        return std::nullopt;
    }
    for (auto const& membership : *model.account().memberships) {
        if (membership.workspaceID == **model.account().selectedWorkspaceID) {
            return membership.role;
        }
    }
    // A selected workspace without a membership gives the same answer as no selection, and both
    // role checks then come out false.
    return std::nullopt;
}

// Precondition: accountServices() is not null, since it is dereferenced without a test.
// refreshAccount, loadWorkspace, updateRole and acceptInvitation test it before their work gets
// here.
TeamClient teamClient(LumoraModel const& model)
{
    return TeamClient(model.account().accountServices()->backendEnvironment(model.defaults()));
}

// One sequence of team loads. A load that fails publishes its message and ends the sequence; a
// load that returns after sign-out or account deletion ends it silently, since its data belong
// to an account that is gone.
struct TeamLoads {
    LumoraModel& model;
    // Refers to a client in the frame of the coroutine that built this struct. That coroutine
    // awaits every load before it ends, so the reference stays valid; a load started without being
    // awaited would break this.
    TeamClient const& client;
    // The value of sessionGeneration when the sequence began. It has to be read before the first
    // await, or a sign-out during that await would go unnoticed.
    std::int64_t generation;
    bool fromAccountRefresh;

    // Returns the loaded value, or nullopt when the caller must stop. label is only a view, so its
    // text must outlive the await; callers build it inside the awaited expression, which keeps a
    // temporary alive until the load ends.
    template <typename T>
    Task<std::optional<T>> run(Task<T> load, std::string_view label) const
    {
        auto outcome = co_await detail::attempt(std::move(load), model.mainExecutor());
        // Tested before the error, so that a request failing after the session changed does not
        // leave its message in the next session.
        if (generation != model.account().sessionGeneration) {
            co_return std::nullopt;
        }
        if (outcome.error) {
            // In an account refresh the labelled message goes to both teamMessage and
            // accountRefreshFailure. In a workspace reload the label is unused and only
            // teamMessage changes.
            if (fromAccountRefresh) {
                auto message = loadFailureMessage(label, outcome.error);
                model.account().teamMessage = message;
                model.account().accountRefreshFailure = std::move(message);
            } else {
                model.account().teamMessage = detail::describeAccountError(outcome.error);
            }
            co_return std::nullopt;
        }
        co_return std::move(outcome.value);
    }
};

// Loads 1 and 2, shared by both sequences.
Task<bool> loadMembersAndPolicy(TeamLoads const& loads, UUID workspaceID)
{
    // Each result is stored as soon as it arrives, so members already published stay in place when
    // the policy load fails.
    auto members
        = co_await loads.run(loads.client.members(workspaceID), localizedText("team.load.members", uiLanguageCode()));
    if (!members) {
        co_return false;
    }
    loads.model.account().teamMembers = std::move(*members);
    auto policy
        = co_await loads.run(loads.client.policy(workspaceID), localizedText("team.load.policy", uiLanguageCode()));
    if (!policy) {
        co_return false;
    }
    loads.model.account().teamPolicy = std::move(*policy);
    // Reads teamPolicy, so it must follow the assignment above. Once this function returns true,
    // callers can rely on teamPolicy being the one just loaded.
    loads.model.account().populateEnterpriseControls();
    co_return true;
}

// Loads 6 and 7, then the policy applies locally.
Task<bool> loadSharedVocabulary(TeamLoads const& loads, UUID workspaceID)
{
    auto entries = co_await loads.run(
        loads.client.dictionaryEntries(workspaceID), localizedText("team.load.dictionary", uiLanguageCode()));
    if (!entries) {
        co_return false;
    }
    loads.model.account().teamDictionaryEntries = std::move(*entries);
    auto snippets
        = co_await loads.run(loads.client.snippets(workspaceID), localizedText("team.load.snippets", uiLanguageCode()));
    if (!snippets) {
        co_return false;
    }
    loads.model.account().teamSnippets = std::move(*snippets);
    loads.model.account().enforceTeamPolicy();
    co_return true;
}

// The refresh sequence: the management check is read once.
Task<bool> loadTeamDataForRefresh(LumoraModel& model, UUID workspaceID, std::int64_t generation)
{
    auto const client = teamClient(model);
    TeamLoads const loads { model, client, generation, true };
    if (!co_await loadMembersAndPolicy(loads, workspaceID)) {
        co_return false;
    }
    if (model.account().canManageSelectedWorkspace()) {
        auto invitations = co_await loads.run(client.invitations(workspaceID), "les invitations");
        if (!invitations) {
            co_return false;
        }
        model.account().invitations = std::move(*invitations);
        // A hidden dashboard means no request at all, and figures from an earlier load are
        // dropped. Without usage, postTeamDigestIfDue has nothing to post either.
        if (model.account().teamPolicy->hideUsageDashboard) {
            model.account().teamUsage = std::nullopt;
        } else {
            auto usage = co_await loads.run(
                client.usageSummary(workspaceID), localizedText("team.load.usage", uiLanguageCode()));
            if (!usage) {
                co_return false;
            }
            model.account().teamUsage = std::move(*usage);
        }
        auto events
            = co_await loads.run(client.auditEvents(workspaceID), localizedText("team.load.audit", uiLanguageCode()));
        if (!events) {
            co_return false;
        }
        model.account().teamAuditEvents = std::move(*events);
    } else {
        // Clears what an earlier workspace or a former managing role may have left, so that a
        // plain member does not keep seeing it.
        model.account().invitations = {};
        model.account().teamUsage = std::nullopt;
        model.account().teamAuditEvents = {};
    }
    co_return co_await loadSharedVocabulary(loads, workspaceID);
}

// Taking the function by value keeps it in this coroutine's frame until the operation finishes. If
// operation is a lambda coroutine, its captures live in that function object and would dangle if
// it were destroyed at the first suspension.
Task<void> runOperation(std::function<Task<void>(LumoraModel&, UUID)> operation, LumoraModel& model, UUID workspaceID)
{
    co_await operation(model, workspaceID);
}

// Keeps the function alive in the same way as runOperation, and also owns the item, so the
// caller's copy may go away while the request runs.
template <typename Item>
Task<void> runItemOperation(
    std::function<Task<void>(LumoraModel&, Item, UUID)> operation, LumoraModel& model, Item item, UUID workspaceID)
{
    co_await operation(model, std::move(item), workspaceID);
}

// Changes the role, then reloads the whole member list instead of patching it, so the list shows
// what the backend holds. The success text comes last: if the change succeeds but the reload
// fails, teamMessage carries the reload error and the old list stays.
Task<void> runRoleChange(LumoraModel& model, TeamMember member, UUID workspaceID, std::string role)
{
    auto const generation = model.account().sessionGeneration;
    auto const client = teamClient(model);
    if (auto error = co_await detail::attemptVoid(
            client.updateRole(member.userID, workspaceID, std::move(role)), model.mainExecutor())) {
        if (generation == model.account().sessionGeneration) {
            model.account().teamMessage = detail::describeAccountError(error);
        }
        co_return;
    }
    auto members = co_await detail::attempt(client.members(workspaceID), model.mainExecutor());
    if (generation != model.account().sessionGeneration) {
        co_return;
    }
    if (members.error) {
        model.account().teamMessage = detail::describeAccountError(members.error);
        co_return;
    }
    model.account().teamMembers = std::move(*members.value);
    model.account().teamMessage = localizedText("team.role.updated", uiLanguageCode());
}

// Sends the token, selects the joined workspace, then refreshes the account. The pending
// invitation fields are cleared only after the backend accepts, so a failed attempt keeps the
// token for another try.
Task<void> runInvitationAcceptance(LumoraModel& model, std::string token)
{
    auto const generation = model.account().sessionGeneration;
    auto const client = teamClient(model);
    auto joined = co_await detail::attempt(client.acceptInvitation(std::move(token)), model.mainExecutor());
    if (generation != model.account().sessionGeneration) {
        co_return;
    }
    if (joined.error) {
        model.account().teamMessage = detail::describeAccountError(joined.error);
        co_return;
    }
    // The backend names the workspace the token belongs to; what the link claimed plays no part.
    if (*model.account().selectedWorkspaceID != *joined.value) {
        // Joining the workspace that is already selected keeps the token; only a change of
        // workspace drops it.
        model.account().latestSCIMToken = std::nullopt;
    }
    // Must precede refreshAccount, which loads team data for the selected workspace and picks the
    // first membership only when nothing is selected.
    model.account().selectedWorkspaceID = *joined.value;
    model.account().invitationAcceptanceToken = std::string();
    model.account().pendingInvitationWorkspaceName = std::nullopt;
    model.account().pendingInvitationIssuer = std::nullopt;
    co_await model.account().refreshAccount();
    // The refresh awaits the network too, so the session may have ended since the previous test.
    // refreshAccount returns nothing that would tell.
    if (generation != model.account().sessionGeneration) {
        co_return;
    }
    model.account().teamMessage = localizedText("team.workspace.joined", uiLanguageCode());
}

} // namespace

// --- Memberships, roles and selection -----------------------------------------------------------

bool AccountState::canManageSelectedWorkspace() const
{
    auto role = selectedRole(model_);
    return role && std::ranges::find(managingRoles, *role) != managingRoles.end();
}

// An empty optional compares unequal to the text, so no selection or no membership yields false.
bool AccountState::isOwnerOfSelectedWorkspace() const { return selectedRole(model_) == "owner"; }

// Fetches the snapshot, settles the selection, then loads that workspace's team data. A failure at
// any stage returns before the metrics upload and the digest.
Task<void> AccountState::refreshAccount()
{
    model_.mainExecutor().assertCurrent();
    auto const generation = sessionGeneration;
    if (!accountServices_) {
        co_return;
    }
    AccountClient const client(accountServices_->backendEnvironment(model_.defaults()));
    auto snapshot = co_await detail::attempt(client.fetchSnapshot(), model_.mainExecutor());
    if (generation != sessionGeneration) {
        co_return; // signed out or deleted meanwhile: the old account must not reappear
    }
    if (snapshot.error) {
        auto message = loadFailureMessage("votre compte", snapshot.error);
        teamMessage = message;
        accountRefreshFailure = std::move(message);
        co_return;
    }
    // Cleared once the snapshot is in and before the team loads, so that a failing team load can
    // set it again.
    accountRefreshFailure = std::nullopt;
    memberships = std::move(snapshot.value->memberships);
    // Only an empty selection gets a default, the first membership listed. With no memberships
    // either, the team loads are skipped and the closing steps still run.
    if (!selectedWorkspaceID->has_value() && !memberships->empty()) {
        selectedWorkspaceID = memberships->front().workspaceID;
    }
    // Copied, so all loads below ask for the same workspace even if the selection changes while
    // they are suspended.
    if (auto const workspaceID = *selectedWorkspaceID) {
        if (!co_await loadTeamDataForRefresh(model_, *workspaceID, generation)) {
            co_return;
        }
    }
    model_.scheduleProductMetricsUpload(false);
    postTeamDigestIfDue(model_.mainExecutor().clock().now(), text::currentTimeZoneId(), model_.defaults());
}

// The caller passes the workspace explicitly; selectedWorkspaceID is not touched here. The load
// runs as an account task, so this returns without waiting for its result.
void AccountState::refreshWorkspace(std::optional<UUID> workspaceID)
{
    model_.mainExecutor().assertCurrent();
    // A provisioning token belongs to the workspace it was made for.
    latestSCIMToken = std::nullopt;
    if (!workspaceID) {
        teamMessage = localizedText("team.workspace.none", uiLanguageCode());
        return;
    }
    accountTasks().start(loadWorkspace(*workspaceID));
}

Task<void> AccountState::loadWorkspace(UUID workspaceID)
{
    model_.mainExecutor().assertCurrent();
    if (!accountServices_) {
        co_return;
    }
    auto const client = teamClient(model_);
    // The generation is captured here, before the first await of this sequence, and serves all its
    // loads.
    TeamLoads const loads { model_, client, sessionGeneration, false };
    if (!co_await loadMembersAndPolicy(loads, workspaceID)) {
        co_return;
    }
    // The check is read again before each load: the selection may change while they run.
    if (canManageSelectedWorkspace()) {
        auto list = co_await loads.run(client.invitations(workspaceID), "les invitations");
        if (!list) {
            co_return;
        }
        invitations = std::move(*list);
    } else {
        invitations = {};
    }
    // teamPolicy was stored by loadMembersAndPolicy above, so this decision uses the policy of
    // this very load. Either a lost managing role or a hidden dashboard clears the old usage.
    if (canManageSelectedWorkspace() && !teamPolicy->hideUsageDashboard) {
        auto usage
            = co_await loads.run(client.usageSummary(workspaceID), localizedText("team.load.usage", uiLanguageCode()));
        if (!usage) {
            co_return;
        }
        teamUsage = std::move(*usage);
    } else {
        teamUsage = std::nullopt;
    }
    if (canManageSelectedWorkspace()) {
        auto events
            = co_await loads.run(client.auditEvents(workspaceID), localizedText("team.load.audit", uiLanguageCode()));
        if (!events) {
            co_return;
        }
        teamAuditEvents = std::move(*events);
    } else {
        teamAuditEvents = {};
    }
    if (!co_await loadSharedVocabulary(loads, workspaceID)) {
        co_return;
    }
    postTeamDigestIfDue(model_.mainExecutor().clock().now(), text::currentTimeZoneId(), model_.defaults());
    // The invitations list is also empty for a member who cannot manage, so such a member gets the
    // refreshed text. With open invitations any earlier message is cleared instead.
    teamMessage = invitations->empty() ? std::optional(localizedText("team.workspace.refreshed", uiLanguageCode()))
                                       : std::nullopt;
}

// The condition is evaluated once, before the task starts, and not again while it runs. With no
// workspace selected or a false condition, nothing starts and no message is set.
void AccountState::startWorkspaceTask(
    std::function<bool(LumoraModel const&)> when, std::function<Task<void>(LumoraModel&, UUID)> operation)
{
    model_.mainExecutor().assertCurrent();
    // The task gets this copy, so selecting another workspace meanwhile does not redirect an
    // operation already under way.
    auto const workspaceID = *selectedWorkspaceID;
    if (!workspaceID || !when(model_)) {
        return;
    }
    accountTasks().start(runOperation(std::move(operation), model_, *workspaceID));
}

// For dictionary entries the condition is fixed: the managing role, read at the moment of the
// call. The overload for snippets below keeps the same rule.
void AccountState::startWorkspaceItemTask(
    TeamDictionaryEntry item, std::function<Task<void>(LumoraModel&, TeamDictionaryEntry, UUID)> operation)
{
    model_.mainExecutor().assertCurrent();
    auto const workspaceID = *selectedWorkspaceID;
    if (!workspaceID || !canManageSelectedWorkspace()) {
        return;
    }
    accountTasks().start(runItemOperation(std::move(operation), model_, std::move(item), *workspaceID));
}

// Snippet counterpart of the overload above. The guard is written out in both, so a change to one
// has to be repeated in the other.
void AccountState::startWorkspaceItemTask(
    TeamSnippet item, std::function<Task<void>(LumoraModel&, TeamSnippet, UUID)> operation)
{
    model_.mainExecutor().assertCurrent();
    auto const workspaceID = *selectedWorkspaceID;
    if (!workspaceID || !canManageSelectedWorkspace()) {
        return;
    }
    accountTasks().start(runItemOperation(std::move(operation), model_, std::move(item), *workspaceID));
}

void AccountState::updateRole(TeamMember member, std::string role)
{
    model_.mainExecutor().assertCurrent();
    auto const workspaceID = *selectedWorkspaceID;
    // runRoleChange builds its client from the services without testing them, so a missing service
    // has to stop here.
    if (!workspaceID || !accountServices_) {
        return;
    }
    accountTasks().start(runRoleChange(model_, std::move(member), *workspaceID, std::move(role)));
}

// --- Policy enforcement -------------------------------------------------------------------------

void AccountState::enforceTeamPolicy()
{
    model_.mainExecutor().assertCurrent();
    // Worked from a copy taken once. The policy only tightens: each branch switches something off
    // or restricts it, and none switches anything back on, so settings stay as they are when a
    // policy is later relaxed.
    auto const policy = *teamPolicy;
    if (policy.disableContextAwareness) {
        model_.library().contextAwarenessEnabled = false;
        model_.dictation().developerContextEnabled = false;
        model_.dictation().developerCloudContextConsent = false;
    }
    if (policy.disableCloudTranscription) {
        model_.engines().cloudTranscriptionConsent = false;
        // Only a cloud-only preference is rewritten, since it would have no permitted engine left.
        // Other preferences stay, with the cloud consent withdrawn.
        if (*model_.engines().asrProviderPreference == ASRProviderPreference::cloudOnly) {
            model_.engines().asrProviderPreference = ASRProviderPreference::localOnly;
        }
    }
    if (policy.disableAggregateMetrics) {
        model_.aggregatedTelemetryEnabled = false;
        model_.productMetricsEnabled = false;
        try {
            model_.usageStore.defaults().remove(model_.usageStore.key());
        } catch (std::exception const&) {
            // A managed or unwritable defaults domain keeps its events; both metric switches are off.
        }
    }
    if (policy.disablePersonalSync) {
        model_.personalSyncEnabled = false;
    }
    if (policy.disableLocalHistory) {
        // Set before enforceLocalRetention, which takes no argument, so that the new mode is
        // already in place when it runs.
        model_.localRetentionMode = LocalRetentionMode::never;
        model_.insertion().enforceLocalRetention();
    }
    // Covers retention and personal sync together, whatever the two separate switches above say.
    // When disableLocalHistory is set as well, the retention steps simply run twice.
    if (policy.zeroDataRetention) {
        model_.localRetentionMode = LocalRetentionMode::never;
        model_.personalSyncEnabled = false;
        model_.insertion().enforceLocalRetention();
    }
    // Auto tone is switched off under either policy: forbidding cloud transcription is enough,
    // even when disableAutoTone is false.
    if (policy.disableAutoTone || policy.disableCloudTranscription) {
        model_.library().autoToneEnabled = false;
    }
    // Saved once after all branches, because both the first and the last of them change library
    // settings.
    model_.library().saveLibrary();
}

// --- Enterprise controls ------------------------------------------------------------------------

void AccountState::populateEnterpriseControls()
{
    model_.mainExecutor().assertCurrent();
    // Puts one entry on each line with no trailing break: "a" and "b" become "a\nb", and an empty
    // list becomes empty text. enterpriseListEntries splits such text again.
    auto joined = [](std::vector<std::string> const& entries) {
        std::string text;
        for (std::size_t index = 0; index < entries.size(); ++index) {
            text += (index == 0 ? "" : "\n") + entries[index];
        }
        return text;
    };
    auto const policy = *teamPolicy;
    enterpriseAutoInviteDomain = policy.autoInviteDomain.value_or(std::string());
    enterpriseApplicationDenylist = joined(policy.applicationDenylist);
    enterpriseBrowserURLDenylist = joined(policy.browserURLDenylist);
    enterpriseIPAllowlist = joined(policy.ipAllowlist);
}

// Splits text into trimmed, sorted, distinct entries. For example "b\r\n a \nb" yields the pieces
// "b", "", " a " and "b"; the empty one is dropped and the result is "a", "b". The order typed by
// the user is not kept.
std::vector<std::string> AccountState::enterpriseListEntries(std::string_view text)
{
    // Line breaks: LF, VT, FF, CR (CR LF counts once), NEL, LS, PS.
    static constexpr std::array<std::string_view, 3> multiByteBreaks { "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9" };
    std::vector<std::string> entries;
    std::string piece;
    // Blank pieces are dropped here. That is also why CR LF needs no special case: the LF only
    // flushes an empty piece.
    auto flush = [&] {
        if (auto entry = text::trimmingWhitespaceAndNewlines(piece); !entry.empty()) {
            entries.push_back(std::move(entry));
        }
        piece.clear();
    };
    for (std::size_t index = 0; index < text.size();) {
        char const c = text[index];
        if (c == '\n' || c == '\v' || c == '\f' || c == '\r') {
            flush();
            ++index;
            continue;
        }
        bool broke = false;
        // These breaks take two or three bytes in UTF-8, so the whole sequence is compared and
        // skipped at once. Bytes of other characters are copied one by one in order, which leaves
        // those characters intact.
        for (auto lineBreak : multiByteBreaks) {
            if (text.substr(index).starts_with(lineBreak)) {
                flush();
                index += lineBreak.size();
                broke = true;
                break;
            }
        }
        if (!broke) {
            piece.push_back(c);
            ++index;
        }
    }
    // The last line may have no break after it and would otherwise be lost.
    flush();
    // unique removes only neighbouring equals, so sorting has to come first. Both compare exactly:
    // entries differing in case remain separate.
    std::ranges::sort(entries);
    auto const duplicates = std::ranges::unique(entries);
    entries.erase(duplicates.begin(), duplicates.end());
    return entries;
}

// --- Invitations --------------------------------------------------------------------------------

void AccountState::handleInvitationLink(std::string_view url)
{
    model_.mainExecutor().assertCurrent();
    auto link = parseInvitationLink(url);
    if (!link) {
        return;
    }
    // The link only fills in the pending invitation; nothing is sent until acceptInvitation runs.
    // A later valid link replaces all three fields.
    invitationAcceptanceToken = link->token;
    pendingInvitationWorkspaceName = link->workspaceName;
    pendingInvitationIssuer = link->issuer;
    model_.selectedSection = Section::team;
    // Confirmation is requested only when an account email is present. Otherwise the token stays
    // pending while the user is asked to sign in.
    if (accountEmail->has_value()) {
        pendingTeamInvitationConfirmation = true;
    } else {
        pendingTeamInvitationConfirmation = false;
        model_.authorizationMessage = localizedText("team.invitation.signInInvited", uiLanguageCode());
    }
}

void AccountState::acceptInvitation()
{
    model_.mainExecutor().assertCurrent();
    // Trimmed because a pasted token can carry spaces or line breaks. The stored field itself is
    // left unchanged.
    auto token = text::trimmingWhitespaceAndNewlines(*invitationAcceptanceToken);
    if (token.empty()) {
        teamMessage = localizedText("team.invitation.pasteToken", uiLanguageCode());
        return;
    }
    // The confirmation closes before the services are tested, so it is gone even when the message
    // says the service is unavailable.
    pendingTeamInvitationConfirmation = false;
    if (!accountServices_) {
        teamMessage = localizedText("team.service.unavailable", uiLanguageCode());
        return;
    }
    accountTasks().start(runInvitationAcceptance(model_, std::move(token)));
}

// Purely local: it drops the pending invitation and makes no request to the backend.
void AccountState::declineInvitation()
{
    model_.mainExecutor().assertCurrent();
    pendingTeamInvitationConfirmation = false;
    pendingInvitationWorkspaceName = std::nullopt;
    pendingInvitationIssuer = std::nullopt;
    invitationAcceptanceToken = std::string();
    teamMessage = localizedText("team.invitation.ignored", uiLanguageCode());
}

// --- Team digest --------------------------------------------------------------------------------

void AccountState::postTeamDigestIfDue(Date now, std::string const& timeZoneId, UserDefaults& defaults)
{
    // Posts at most one digest per day key, and only when usage is loaded, a poster is installed
    // and the notification category is enabled. Both refresh routes call it after their loads, so
    // it must tolerate frequent calls.
    model_.mainExecutor().assertCurrent();
    if (!teamUsage->has_value() || !teamDigestPoster) {
        return;
    }
    auto const usage = **teamUsage;
    // The local count covers the same span as the team figures. With periodDays 7 it starts 604800
    // seconds before now, and an entry dated exactly then still counts.
    auto const periodStart = now - std::chrono::seconds(usage.periodDays * 86400);
    std::int64_t localWords = 0;
    for (auto const& entry : *model_.library().history) {
        if (entry.date >= periodStart) {
            localWords += countWords(entry.text);
        }
    }
    auto const email = *accountEmail;
    if (!isEnabled(NotificationCategory::teamDigest, defaults)) {
        return;
    }
    auto const dayKey = teamDigestDayKey(now, timeZoneId);
    if (defaults.stringForKey(teamDigestLastDateKey) == dayKey) {
        return;
    }
    try {
        // Recorded before posting, so the next refresh on the same day finds the key and returns
        // early.
        defaults.set(teamDigestLastDateKey, dayKey);
    } catch (std::exception const&) {
        return; // a day that cannot be recorded would be served again at every refresh
    }
    auto const content = teamDigestContent(usage, localWords, email);
    teamDigestPoster(content.title, content.body);
}

// --- Announcements ------------------------------------------------------------------------------

void AccountState::loadReadAnnouncements()
{
    model_.mainExecutor().assertCurrent();
    auto stored
        = model_.defaults().stringArrayForKey(readAnnouncementsDefaultsKey).value_or(std::vector<std::string> {});
    // The set drops repeated identifiers, and a missing key gives an empty set, so nothing counts
    // as read.
    readAnnouncementIDs = std::set<std::string>(stored.begin(), stored.end());
}

Task<void> AccountState::refreshAnnouncements()
{
    model_.mainExecutor().assertCurrent();
    auto feed = announcementsFeedURL(*backendURL);
    if (!feed || !accountServices_) {
        co_return;
    }
    auto fetched = co_await detail::attempt(
        fetchAnnouncements(std::move(*feed), accountServices_->http, accountServices_->background),
        model_.mainExecutor());
    // A feed that cannot be read shows no banner for the rest of the run; nothing is reported.
    announcements = fetched.value.value_or(std::vector<Announcement> {});
}

std::optional<Announcement> AccountState::currentAnnouncement() const
{
    auto visible = visibleAnnouncements(*announcements, *readAnnouncementIDs, model_.mainExecutor().clock().now());
    return visible.empty() ? std::nullopt : std::optional(std::move(visible.front()));
}

void AccountState::markAnnouncementRead(Announcement announcement)
{
    model_.mainExecutor().assertCurrent();
    auto ids = *readAnnouncementIDs;
    ids.insert(announcement.id);
    // The changed copy is assigned back as a whole, before the write to defaults, so a failed
    // write does not bring the announcement back during this run.
    readAnnouncementIDs = ids;
    try {
        model_.defaults().set(readAnnouncementsDefaultsKey, std::vector<std::string>(ids.begin(), ids.end()));
    } catch (std::exception const&) {
        // Kept for this run; the defaults store reports its own failure.
    }
}

// --- Shared snippets ----------------------------------------------------------------------------

std::vector<Snippet> AccountState::dictationSnippets() const
{
    // Lowercased here and again for each shared snippet, so the prefix test below ignores case.
    auto const language = text::lowercased(localeIdentifier(*model_.library().languageMode));
    // Later entries replace earlier ones with the same trigger ignoring case; personal ones come last.
    std::unordered_map<std::string, Snippet> byTrigger;
    for (auto const& shared : *teamSnippets) {
        // A prefix match lets a general language serve its regions: a snippet for "en" applies to
        // "en-US", but one for "en-US" does not apply to "en".
        if (shared.language == "auto" || language.starts_with(text::lowercased(shared.language))) {
            byTrigger[text::lowercased(shared.trigger)] = Snippet { shared.id, shared.trigger, shared.content };
        }
    }
    for (auto const& personal : *model_.library().snippets) {
        // Personal snippets are not filtered by language. One with the trigger "Sig" replaces a
        // shared "sig", because both are stored under "sig".
        byTrigger[text::lowercased(personal.trigger)] = personal;
    }
    std::vector<Snippet> merged;
    merged.reserve(byTrigger.size());
    // An unordered map has no defined iteration order, so callers must not rely on the order of
    // the merged list.
    for (auto& [trigger, snippet] : byTrigger) {
        merged.push_back(std::move(snippet));
    }
    return merged;
}

} // namespace lumora
