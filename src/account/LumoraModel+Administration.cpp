// Workspace administration: the Team page's actions that change the active workspace on the
// backend. Each entry checks its preconditions on the main actor and starts one task; the task
// awaits the team client, publishes what it gets, reloads the lists the change touches and ends
// with a status line in `teamMessage`. Main actor only.
#include "account/AccountServices.hpp"
#include "account/AccountState.hpp"
#include "account/AccountTasks.hpp"
#include "account/detail/AccountFlow.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "library/LibraryState.hpp"
#include "platform/files/Files.hpp"
#include "platform/text/DateFormats.hpp"
#include "platform/text/TextFolding.hpp"
#include "runtime/MainExecutor.hpp"
#include "teams/TeamClient.hpp"
#include "teams/TeamClientError.hpp"

namespace lumora {
namespace {

// Both texts are looked up on each call, so a message follows the interface language in force when
// it is shown.
std::string invalidInvitationText() { return localizedText("team.invitation.invalid", uiLanguageCode()); }
std::string noFilePanelsText() { return localizedText("team.usage.noFilePanels", uiLanguageCode()); }

// The "language" of a new shared term or snippet.
std::string sharedEntryLanguage(LanguageMode mode)
{
    // Automatic mode is sent as the literal "auto"; only the other modes are turned into a locale
    // identifier.
    return mode == LanguageMode::automatic ? std::string("auto") : localeIdentifier(mode);
}

// The proposed name of the usage export: the day in the machine's time zone, ASCII digits.
std::string usageExportFileName(Date now)
{
    // Because the time zone is the machine's, an export made near midnight can carry a different
    // day than UTC would give.
    return "orvalin-team-usage-" + text::formatLocal(now, "yyyy-MM-dd", text::currentTimeZoneId()) + ".csv";
}

// The steps of one administration task. Every request's outcome comes back on the main actor; a
// failure shows its description and ends the task, and what earlier steps published stays. After
// sign-out or account deletion the results belong to an account that is gone and are dropped.
class AdministrationTask {
public:
    // Build this before the first request: the session generation is captured here, and every
    // later outcome is compared with it. The model is held by reference and must outlive the task.
    explicit AdministrationTask(LumoraModel& model)
        : model_(model)
        , generation_(model.account().sessionGeneration)
    {
        // With no account services `client_` stays empty, and `client()` turns that into a
        // message.
        if (auto const* services = model.account().accountServices()) {
            client_.emplace(services->backendEnvironment(model.defaults()));
        }
    }

    LumoraModel& model() { return model_; }

    // Without account services nothing can reach the backend: reported as the client would.
    TeamClient const* client()
    {
        // Must be called, and its result tested, before any request. On null the message is
        // already set, so the caller has only to return.
        if (!client_) {
            model_.account().teamMessage = std::string(TeamClientError(TeamClientError::Kind::unavailable).what());
        }
        // The pointer refers into this object, so it is valid only while the AdministrationTask
        // lives. The run functions keep both as locals of the same coroutine.
        return client_ ? &*client_ : nullptr;
    }

    // Awaits a request that yields a result. An empty return covers two cases, a session that has
    // changed and a request that failed with its message shown; callers treat them alike and stop.
    template <typename T>
    Task<std::optional<T>> value(Task<T> request)
    {
        auto outcome = co_await detail::attempt(std::move(request), model_.mainExecutor());
        // Tested before the error, so that a failure from an ended session puts no message in the
        // new one. A task begun at generation 4 that resumes at generation 5 returns here and
        // publishes nothing.
        if (!current()) {
            co_return std::nullopt;
        }
        if (outcome.error) {
            model_.account().teamMessage = detail::describeAccountError(outcome.error);
            co_return std::nullopt;
        }
        co_return std::move(outcome.value);
    }

    // The counterpart of `value` for requests without a result: true means go on, false means
    // stop, with any message already set.
    Task<bool> done(Task<void> request)
    {
        auto error = co_await detail::attemptVoid(std::move(request), model_.mainExecutor());
        if (!current()) {
            co_return false;
        }
        if (error) {
            model_.account().teamMessage = detail::describeAccountError(error);
            co_return false;
        }
        co_return true;
    }

    // Awaits a list for the workspace and publishes it in `property`.
    template <typename T>
    Task<bool> reload(Task<std::vector<T>> request, ui::Published<std::vector<T>> AccountState::*property)
    {
        // This tests the optional, not the vector: an empty list from the backend is a success and
        // clears what was shown, while a failed request leaves the old list in place.
        auto list = co_await value(std::move(request));
        if (!list) {
            co_return false;
        }
        // The member pointer picks the list to replace, so one function serves members,
        // invitations, entries, snippets and audit events. The list is replaced whole, never
        // merged.
        model_.account().*property = std::move(*list);
        co_return true;
    }

    // Dereferences `client_` unchecked, so call it only after `client()` returned non-null. It is
    // no coroutine itself; it hands on the task made by `reload`, which uses this object until it
    // finishes.
    Task<bool> reloadAudit(UUID workspaceID)
    {
        return reload(client_->auditEvents(workspaceID), &AccountState::teamAuditEvents);
    }

    // Call this last, after the reloads: they write their failures to the same message, and a
    // success text set earlier would be overwritten or misleading.
    void succeed(std::string text) { model_.account().teamMessage = std::move(text); }

private:
    bool current() const { return generation_ == model_.account().sessionGeneration; }

    LumoraModel& model_;
    std::int64_t generation_;
    std::optional<TeamClient> client_;
};

void copyPlainText(appkit::Pasteboard& pasteboard, std::string text)
{
    // Clearing comes first so that nothing from the previous copy stays beside the new text.
    pasteboard.clearContents();
    pasteboard.setString(std::move(text));
}

// Sends the policy; on success takes the backend's, runs `afterwards`, reloads the audit trail and
// publishes `success`.
Task<void> sendPolicyUpdate(LumoraModel& model, TeamPolicy policy, UUID workspaceID,
    std::function<void(LumoraModel&)> afterwards, std::string success)
{
    AdministrationTask task(model);
    auto const* client = task.client();
    if (!client) {
        co_return;
    }
    // The policy is moved into the request and is gone afterwards; what follows uses the returned
    // one.
    auto kept = co_await task.value(client->updatePolicy(std::move(policy), workspaceID));
    if (!kept) {
        co_return;
    }
    // Published before `afterwards` runs, because the callbacks work from the model's policy and
    // would otherwise see the one before the update.
    model.account().teamPolicy = std::move(*kept);
    afterwards(model);
    // If this reload fails, the new policy stays published but its error is shown in place of the
    // success text.
    if (co_await task.reloadAudit(workspaceID)) {
        task.succeed(std::move(success));
    }
}

// Wraps `sendPolicyUpdate` so that the busy flag, set by the caller before the start, is lowered
// in one place whichever of its returns is taken. Without this, a refused update would leave both
// policy actions blocked.
Task<void> runPolicyUpdate(LumoraModel& model, TeamPolicy policy, UUID workspaceID,
    std::function<void(LumoraModel&)> afterwards, std::string success)
{
    co_await sendPolicyUpdate(model, std::move(policy), workspaceID, std::move(afterwards), std::move(success));
    model.account().isPushingTeamPolicy = false;
}

Task<void> runInvitation(LumoraModel& model, std::string email, UUID workspaceID)
{
    AdministrationTask task(model);
    auto const* client = task.client();
    if (!client) {
        co_return;
    }
    auto token
        = co_await task.value(client->createInvitation(std::move(email), workspaceID, *model.account().invitationRole));
    if (!token) {
        co_return;
    }
    // The backend supplies only the token; the link around it is built here.
    auto link = "lumora://invite?token=" + *token;
    // Copied here, because the next line moves the string to the pasteboard.
    model.account().latestInvitationLink = link;
    copyPlainText(model.pasteboard(), std::move(link));
    // Cleared only once the invitation exists, so a refused request leaves the typed address for
    // another try.
    model.account().invitationEmail = std::string();
    // The `&&` stops at the first failed reload: the audit request is then not sent, and the
    // failure's message is not replaced by the success text.
    if (co_await task.reload(client->invitations(workspaceID), &AccountState::invitations)
        && co_await task.reloadAudit(workspaceID)) {
        task.succeed(localizedText("team.invitation.created", uiLanguageCode()));
    }
}

Task<void> runSCIMTokenCreation(LumoraModel& model, UUID workspaceID)
{
    AdministrationTask task(model);
    auto const* client = task.client();
    if (!client) {
        co_return;
    }
    auto created = co_await task.value(client->createSCIMToken(workspaceID));
    if (!created) {
        co_return;
    }
    // The token is copied for display before it is moved to the pasteboard; the order of these
    // uses matters.
    model.account().latestSCIMToken = created->token;
    model.account().scimBaseURL = std::move(created->baseURL);
    // The address is shown beside the token; only the secret goes to the pasteboard.
    copyPlainText(model.pasteboard(), std::move(created->token));
    task.succeed(localizedText("team.scim.created", uiLanguageCode()));
}

Task<void> runSCIMTokenRevocation(LumoraModel& model, UUID workspaceID)
{
    AdministrationTask task(model);
    auto const* client = task.client();
    // A null client ends the condition before anything is dereferenced or sent.
    if (client && co_await task.done(client->revokeSCIMTokens(workspaceID))) {
        // The displayed token no longer works once revocation succeeds, so it is removed; after a
        // failure it stays visible.
        model.account().latestSCIMToken = std::nullopt;
        task.succeed(localizedText("team.scim.revoked", uiLanguageCode()));
    }
}

// Member and text are taken by value, so they live in the coroutine across its suspensions, even
// if the member list they came from is replaced meanwhile.
Task<void> runCostCenterUpdate(LumoraModel& model, TeamMember member, std::string costCenter, UUID workspaceID)
{
    AdministrationTask task(model);
    auto const* client = task.client();
    // Change first, then members, then audit trail: each reload has to follow the change to show
    // its effect.
    if (client && co_await task.done(client->updateCostCenter(member.userID, workspaceID, std::move(costCenter)))
        && co_await task.reload(client->members(workspaceID), &AccountState::teamMembers)
        && co_await task.reloadAudit(workspaceID)) {
        task.succeed(localizedText("team.costCenter.updated", uiLanguageCode()));
    }
}

Task<void> runMemberRemoval(LumoraModel& model, TeamMember member, UUID workspaceID)
{
    AdministrationTask task(model);
    auto const* client = task.client();
    // The member disappears from the page through the reloaded list, not by a local erase, so a
    // refused removal leaves the list untouched.
    if (client && co_await task.done(client->removeMember(member.userID, workspaceID))
        && co_await task.reload(client->members(workspaceID), &AccountState::teamMembers)) {
        task.succeed(localizedText("team.member.removed", uiLanguageCode()));
    }
}

Task<void> runDictionaryEntrySave(
    LumoraModel& model, std::string term, std::string pronunciation, std::string language, UUID workspaceID)
{
    AdministrationTask task(model);
    auto const* client = task.client();
    if (!client) {
        co_return;
    }
    // The strings are moved into the request; the input fields in the model keep their own text
    // until the save succeeds.
    if (!co_await task.done(
            client->saveDictionaryEntry(std::move(term), std::move(pronunciation), std::move(language), workspaceID))) {
        co_return;
    }
    // Cleared before the reloads because the entry is already saved: even if a reload then fails,
    // the form does not invite saving it twice.
    model.account().newTeamDictionaryTerm = std::string();
    model.account().newTeamDictionaryPronunciation = std::string();
    if (co_await task.reload(client->dictionaryEntries(workspaceID), &AccountState::teamDictionaryEntries)
        && co_await task.reloadAudit(workspaceID)) {
        task.succeed(localizedText("team.dictionary.updated", uiLanguageCode()));
    }
}

Task<void> runSnippetSave(
    LumoraModel& model, std::string trigger, std::string content, std::string language, UUID workspaceID)
{
    AdministrationTask task(model);
    auto const* client = task.client();
    if (!client) {
        co_return;
    }
    // On failure the typed trigger and content stay in the form and can be sent again.
    if (!co_await task.done(
            client->saveSnippet(std::move(trigger), std::move(content), std::move(language), workspaceID))) {
        co_return;
    }
    model.account().newTeamSnippetTrigger = std::string();
    model.account().newTeamSnippetContent = std::string();
    // Success is reported only when both lists are fresh; otherwise the message of the failed
    // reload remains.
    if (co_await task.reload(client->snippets(workspaceID), &AccountState::teamSnippets)
        && co_await task.reloadAudit(workspaceID)) {
        task.succeed(localizedText("team.snippets.updated", uiLanguageCode()));
    }
}

Task<void> runDictionaryEntryDeletion(LumoraModel& model, TeamDictionaryEntry entry, UUID workspaceID)
{
    AdministrationTask task(model);
    auto const* client = task.client();
    // Only the entry's id goes to the backend. The entry leaves the page when the reloaded list
    // arrives.
    if (client && co_await task.done(client->deleteDictionaryEntry(entry.id, workspaceID))
        && co_await task.reload(client->dictionaryEntries(workspaceID), &AccountState::teamDictionaryEntries)
        && co_await task.reloadAudit(workspaceID)) {
        task.succeed(localizedText("team.dictionary.removed", uiLanguageCode()));
    }
}

Task<void> runSnippetDeletion(LumoraModel& model, TeamSnippet snippet, UUID workspaceID)
{
    AdministrationTask task(model);
    auto const* client = task.client();
    // Same chain as for a dictionary entry: delete, fetch the snippets again, then the audit
    // trail.
    if (client && co_await task.done(client->deleteSnippet(snippet.id, workspaceID))
        && co_await task.reload(client->snippets(workspaceID), &AccountState::teamSnippets)
        && co_await task.reloadAudit(workspaceID)) {
        task.succeed(localizedText("team.snippet.removed", uiLanguageCode()));
    }
}

Task<void> runUsageExport(LumoraModel& model, UUID workspaceID)
{
    auto* panels = model.filePanels();
    if (!panels) {
        // Nothing could receive the file, so it is not downloaded.
        model.account().teamMessage = noFilePanelsText();
        co_return;
    }
    AdministrationTask task(model);
    auto const* client = task.client();
    if (!client) {
        co_return;
    }
    // Downloaded before the panel opens, so the user is not asked for a location when there is
    // nothing to save.
    auto bytes = co_await task.value(client->usageCSV(workspaceID));
    if (!bytes) {
        co_return;
    }
    appkit::SavePanelRequest request;
    request.allowedContentTypes = { appkit::ContentType::commaSeparatedText };
    // The clock comes from the executor and is read after the download, so the name carries the
    // day on which the panel appears.
    request.nameFieldValue = usageExportFileName(model.mainExecutor().clock().now());
    auto location = co_await panels->runSavePanel(std::move(request));
    if (!location || location->empty()) {
        co_return; // cancelled: not an error, and the bytes are dropped
    }
    try {
        // The view borrows `bytes`, which stays alive in this coroutine until the write returns.
        files::atomicWrite(*location, std::string_view(*bytes), files::FileProtection::none);
    } catch (std::exception const& error) {
        model.account().teamMessage = std::string(error.what());
        co_return;
    }
    // Reached only after the write returned without throwing; cancelling or a failed write leaves
    // earlier.
    task.succeed(localizedText("team.usage.exported", uiLanguageCode()));
}

} // namespace

void AccountState::createInvitation()
{
    model_.mainExecutor().assertCurrent();
    auto email = text::trimmingWhitespaceAndNewlines(*invitationEmail);
    auto const workspaceID = *selectedWorkspaceID;
    // Empty input has no '@' and so fails here too. A missing workspace gives the same message,
    // whereas most other entries return silently.
    if (!workspaceID || email.find('@') == std::string::npos) {
        teamMessage = invalidInvitationText();
        return;
    }
    accountTasks().start(runInvitation(model_, std::move(email), *workspaceID));
}

// The member pointer names the switch to change, so one function serves every boolean of the
// policy.
void AccountState::setTeamPolicyFlag(bool TeamPolicy::*flag, bool value)
{
    model_.mainExecutor().assertCurrent();
    auto const workspaceID = *selectedWorkspaceID;
    // One update at a time, because each sends the whole policy. If switch A were on its way from
    // off to on, a second copy taken now would still hold A as off and would undo it.
    if (!workspaceID || !canManageSelectedWorkspace() || *isPushingTeamPolicy) {
        return;
    }
    // Raised before the task starts, so another call on the main actor already sees it;
    // `runPolicyUpdate` lowers it.
    isPushingTeamPolicy = true;
    // Only the copy is sent: the model takes whatever policy the backend keeps.
    auto policy = *teamPolicy;
    policy.*flag = value;
    accountTasks().start(runPolicyUpdate(
        model_, std::move(policy), *workspaceID,
        [](LumoraModel& model) {
            // Runs after the kept policy is published, so what is enforced is the backend's
            // answer, not the requested value.
            model.account().enforceTeamPolicy();
            // The panel's texts show the kept policy, not edits the backend never saw.
            model.account().populateEnterpriseControls();
        },
        localizedText("team.policy.applied", uiLanguageCode())));
}

void AccountState::applyEnterpriseControls()
{
    model_.mainExecutor().assertCurrent();
    auto const workspaceID = *selectedWorkspaceID;
    // Shares the busy flag with `setTeamPolicyFlag`, so neither can overwrite the other's change
    // with an older copy.
    if (!workspaceID || !canManageSelectedWorkspace() || *isPushingTeamPolicy) {
        return;
    }
    isPushingTeamPolicy = true;
    // Starting from the current policy keeps the switches that this panel does not edit.
    auto policy = *teamPolicy;
    auto domain = text::trimmingWhitespaceAndNewlines(*enterpriseAutoInviteDomain);
    // Blank text removes the domain instead of sending an empty one; otherwise " Team.Example " is
    // sent as "team.example".
    policy.autoInviteDomain = domain.empty() ? std::nullopt : std::optional(text::lowercased(domain));
    // Each list replaces the policy's list entirely, so an entry deleted from the text is deleted
    // from the policy.
    policy.applicationDenylist = enterpriseListEntries(*enterpriseApplicationDenylist);
    policy.browserURLDenylist = enterpriseListEntries(*enterpriseBrowserURLDenylist);
    policy.ipAllowlist = enterpriseListEntries(*enterpriseIPAllowlist);
    accountTasks().start(runPolicyUpdate(
        model_, std::move(policy), *workspaceID,
        [](LumoraModel& model) { model.account().populateEnterpriseControls(); },
        localizedText("team.enterprise.applied", uiLanguageCode())));
}

void AccountState::createSCIMToken()
{
    // Asks for the owner here, not for the right to manage the workspace that the cost center and
    // policy actions ask for.
    startWorkspaceTask([](LumoraModel const& model) { return model.account().isOwnerOfSelectedWorkspace(); },
        [](LumoraModel& model, UUID workspaceID) { return runSCIMTokenCreation(model, workspaceID); });
}

void AccountState::revokeSCIMTokens()
{
    startWorkspaceTask([](LumoraModel const& model) { return model.account().isOwnerOfSelectedWorkspace(); },
        [](LumoraModel& model, UUID workspaceID) { return runSCIMTokenRevocation(model, workspaceID); });
}

void AccountState::updateCostCenter(TeamMember member, std::string costCenter)
{
    model_.mainExecutor().assertCurrent();
    auto const workspaceID = *selectedWorkspaceID;
    if (!workspaceID || !canManageSelectedWorkspace()) {
        return;
    }
    // The workspace is fixed at this point: choosing another one later does not redirect the
    // requests of this task. The text is passed on as given, without trimming.
    accountTasks().start(runCostCenterUpdate(model_, std::move(member), std::move(costCenter), *workspaceID));
}

void AccountState::removeTeamMember(TeamMember member)
{
    model_.mainExecutor().assertCurrent();
    // No rights check: the backend decides, and its refusal is shown.
    auto const workspaceID = *selectedWorkspaceID;
    if (!workspaceID) {
        return;
    }
    accountTasks().start(runMemberRemoval(model_, std::move(member), *workspaceID));
}

void AccountState::saveTeamDictionaryEntry()
{
    model_.mainExecutor().assertCurrent();
    auto term = text::trimmingWhitespaceAndNewlines(*newTeamDictionaryTerm);
    auto pronunciation = text::trimmingWhitespaceAndNewlines(*newTeamDictionaryPronunciation);
    auto const workspaceID = *selectedWorkspaceID;
    // Only the term is required; an empty pronunciation is sent as it is.
    if (!workspaceID || !canManageSelectedWorkspace() || term.empty()) {
        return;
    }
    // The language mode is read now, so changing it while the save runs does not affect this
    // entry.
    accountTasks().start(runDictionaryEntrySave(model_, std::move(term), std::move(pronunciation),
        sharedEntryLanguage(*model_.library().languageMode), *workspaceID));
}

void AccountState::deleteTeamDictionaryEntry(TeamDictionaryEntry entry)
{
    startWorkspaceItemTask(std::move(entry), [](LumoraModel& model, TeamDictionaryEntry item, UUID workspaceID) {
        return runDictionaryEntryDeletion(model, std::move(item), workspaceID);
    });
}

void AccountState::saveTeamSnippet()
{
    model_.mainExecutor().assertCurrent();
    auto trigger = text::trimmingWhitespaceAndNewlines(*newTeamSnippetTrigger);
    auto content = text::trimmingWhitespaceAndNewlines(*newTeamSnippetContent);
    auto const workspaceID = *selectedWorkspaceID;
    // Tested after trimming, so a trigger or content made only of spaces counts as empty and
    // nothing is sent.
    if (!workspaceID || !canManageSelectedWorkspace() || trigger.empty() || content.empty()) {
        return;
    }
    accountTasks().start(runSnippetSave(model_, std::move(trigger), std::move(content),
        sharedEntryLanguage(*model_.library().languageMode), *workspaceID));
}

void AccountState::deleteTeamSnippet(TeamSnippet snippet)
{
    startWorkspaceItemTask(std::move(snippet), [](LumoraModel& model, TeamSnippet item, UUID workspaceID) {
        return runSnippetDeletion(model, std::move(item), workspaceID);
    });
}

void AccountState::exportTeamUsage()
{
    // The predicate admits those who can manage the workspace, not just its owner.
    startWorkspaceTask([](LumoraModel const& model) { return model.account().canManageSelectedWorkspace(); },
        [](LumoraModel& model, UUID workspaceID) { return runUsageExport(model, workspaceID); });
}

} // namespace lumora
