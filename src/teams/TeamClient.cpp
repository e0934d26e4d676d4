/*
 * Wraps each team endpoint in a coroutine task that builds a path and, for changes, a JSON body,
 * then passes through send. That one step applies the timeout, turns refusals and non-2xx statuses
 * into TeamClientError, and returns the raw body. Reads mostly go through fetchListMember, which
 * unwraps one named field; changes either decode a field of the reply or drop the reply once it
 * has succeeded.
 */
#include "teams/TeamClient.hpp"

#include "account/BackendRequest.hpp"
#include "platform/json/JsonDocument.hpp"
#include "platform/json/JsonFields.hpp"
#include "teams/TeamClientError.hpp"

namespace lumora {
namespace {

// Starts the query with "?", so further parameters must be appended with "&". The id needs no
// escaping, as UUID text holds only hexadecimal digits and hyphens.
std::string withWorkspace(char const* path, UUID const& workspaceID)
{
    return std::string(path) + "?workspace_id=" + workspaceID.uuidString();
}

} // namespace

TeamClient::TeamClient(BackendEnvironment environment)
    : environment_(std::move(environment))
{
}

// The parameters are taken by value, so they live in the coroutine frame across the suspension.
Task<std::string> TeamClient::send(std::string path, std::string method, std::optional<nlohmann::json> body) const
{
    std::optional<std::string> serialized;
    // Without a body the request gets no body at all, rather than the JSON text "null".
    if (body) {
        serialized = json::serializeJson(*body);
    }
    BackendRequest request { std::move(path), std::move(method), std::move(serialized), requestTimeoutSeconds };
    net::HttpResponse response;
    try {
        response = co_await sendBackendRequest(environment_, std::move(request));
    } catch (BackendRequestRefused const& refused) {
        // A request refused before any response is unavailable when the backend address is
        // missing; another reason counts as unauthenticated.
        throw TeamClientError(refused.reason() == BackendRequestRefused::Reason::noBackendAddress
                ? TeamClientError::Kind::unavailable
                : TeamClientError::Kind::unauthenticated);
    }
    // An error body is not read: every refusal reads the same to the user.
    if (response.status < 200 || response.status > 299) {
        // This covers 401 as well, so a session the server rejects reads as unavailable, not as
        // unauthenticated.
        throw TeamClientError(TeamClientError::Kind::unavailable);
    }
    // A member of a local is not moved implicitly on return, so the move spares a copy of the
    // body.
    co_return std::move(response.body);
}

// `key` is kept as a bare pointer across the suspension, so it must outlive the task; the callers
// here pass string literals. A reply without that field throws instead of giving an empty list.
template <typename T>
Task<T> TeamClient::fetchListMember(std::string path, char const* key) const
{
    auto body = co_await send(std::move(path), std::string("GET"));
    co_return json::requiredField<T>(json::parseJson(body), key);
}

// Not a coroutine itself: the path is built at once and the inner task is handed on, as in the
// other one-line reads.
Task<std::vector<TeamMember>> TeamClient::members(UUID workspaceID) const
{
    return fetchListMember<std::vector<TeamMember>>(withWorkspace("api/team-members", workspaceID), "members");
}

Task<TeamPolicy> TeamClient::policy(UUID workspaceID) const
{
    return fetchListMember<TeamPolicy>(withWorkspace("api/team-policies", workspaceID), "policy");
}

Task<std::vector<TeamInvitation>> TeamClient::invitations(UUID workspaceID) const
{
    return fetchListMember<std::vector<TeamInvitation>>(withWorkspace("api/team-invites", workspaceID), "invitations");
}

Task<TeamUsageSummary> TeamClient::usageSummary(UUID workspaceID) const
{
    auto body = co_await send(withWorkspace("api/team-usage", workspaceID), std::string("GET"));
    // The summary is the whole document, not a field inside it, hence no fetchListMember here.
    co_return json::decodeValue<TeamUsageSummary>(json::parseJson(body));
}

Task<std::string> TeamClient::usageCSV(UUID workspaceID) const
{
    // "&" is right because withWorkspace has already opened the query. The body is returned as
    // received, with no JSON parsing.
    return send(withWorkspace("api/team-usage", workspaceID) + "&format=csv", "GET");
}

Task<std::vector<TeamAuditEvent>> TeamClient::auditEvents(UUID workspaceID) const
{
    return fetchListMember<std::vector<TeamAuditEvent>>(withWorkspace("api/team-audit", workspaceID), "events");
}

Task<std::vector<TeamDictionaryEntry>> TeamClient::dictionaryEntries(UUID workspaceID) const
{
    return fetchListMember<std::vector<TeamDictionaryEntry>>(
        withWorkspace("api/team-dictionary", workspaceID), "entries");
}

Task<std::vector<TeamSnippet>> TeamClient::snippets(UUID workspaceID) const
{
    return fetchListMember<std::vector<TeamSnippet>>(withWorkspace("api/team-snippets", workspaceID), "snippets");
}

Task<UUID> TeamClient::acceptInvitation(std::string token) const
{
    // The doubled braces make the object {"token": ...}; a single pair would make a two-element
    // array.
    nlohmann::json body { { "token", std::move(token) } };
    auto reply = co_await send(std::string("api/team-invite-accept"), std::string("POST"), std::move(body));
    co_return json::requiredField<UUID>(json::parseJson(reply), "workspace_id");
}

Task<std::string> TeamClient::createInvitation(std::string email, UUID workspaceID, std::string role) const
{
    nlohmann::json body { { "email", std::move(email) }, { "workspace_id", workspaceID.uuidString() },
        { "role", std::move(role) } };
    auto reply = co_await send(std::string("api/team-invites"), std::string("POST"), std::move(body));
    // A success reply without the token throws, although the backend may already have created the
    // invitation.
    co_return json::requiredField<std::string>(json::parseJson(reply), "invitation_token");
}

// Shares its endpoint and method with updateCostCenter; only the "role" field tells the two
// changes apart.
Task<void> TeamClient::updateRole(UUID userID, UUID workspaceID, std::string role) const
{
    nlohmann::json body { { "workspace_id", workspaceID.uuidString() }, { "user_id", userID.uuidString() },
        { "role", std::move(role) } };
    co_await send(std::string("api/team-members"), std::string("PATCH"), std::move(body));
}

Task<void> TeamClient::updateCostCenter(UUID userID, UUID workspaceID, std::string costCenter) const
{
    // Sends no role, so the request names just the cost centre to change.
    nlohmann::json body { { "workspace_id", workspaceID.uuidString() }, { "user_id", userID.uuidString() },
        { "cost_center", std::move(costCenter) } };
    co_await send(std::string("api/team-members"), std::string("PATCH"), std::move(body));
}

Task<void> TeamClient::removeMember(UUID userID, UUID workspaceID) const
{
    // The ids travel in the body of the DELETE request, not in its query as for the reads.
    nlohmann::json body { { "workspace_id", workspaceID.uuidString() }, { "user_id", userID.uuidString() } };
    co_await send(std::string("api/team-members"), std::string("DELETE"), std::move(body));
}

Task<TeamPolicy> TeamClient::updatePolicy(TeamPolicy policy, UUID workspaceID) const
{
    // The policy's own fields form the top level of the body, and the workspace id is added beside
    // them. The reply nests the policy under "policy" instead.
    nlohmann::json body = policy;
    body["workspace_id"] = workspaceID.uuidString();
    auto reply = co_await send(std::string("api/team-policies"), std::string("PATCH"), std::move(body));
    co_return json::requiredField<TeamPolicy>(json::parseJson(reply), "policy");
}

Task<TeamClient::SCIMToken> TeamClient::createSCIMToken(UUID workspaceID) const
{
    nlohmann::json body { { "workspace_id", workspaceID.uuidString() } };
    auto reply = co_await send(std::string("api/scim-token"), std::string("POST"), std::move(body));
    // Parsed once for both fields. If either is missing the call throws, so no half-filled
    // SCIMToken is returned.
    auto document = json::parseJson(reply);
    co_return SCIMToken { json::requiredField<std::string>(document, "token"),
        json::requiredField<std::string>(document, "base_url") };
}

// Names only the workspace, not a particular token.
Task<void> TeamClient::revokeSCIMTokens(UUID workspaceID) const
{
    nlohmann::json body { { "workspace_id", workspaceID.uuidString() } };
    co_await send(std::string("api/scim-token"), std::string("DELETE"), std::move(body));
}

Task<void> TeamClient::saveDictionaryEntry(
    std::string term, std::string pronunciation, std::string language, UUID workspaceID) const
{
    nlohmann::json body { { "workspace_id", workspaceID.uuidString() }, { "term", std::move(term) },
        { "pronunciation", std::move(pronunciation) }, { "language", std::move(language) } };
    // The reply is dropped, but awaiting still matters: it is how a refusal or transport failure
    // reaches the caller.
    co_await send(std::string("api/team-dictionary"), std::string("POST"), std::move(body));
}

Task<void> TeamClient::saveSnippet(
    std::string trigger, std::string content, std::string language, UUID workspaceID) const
{
    nlohmann::json body { { "workspace_id", workspaceID.uuidString() }, { "trigger", std::move(trigger) },
        { "content", std::move(content) }, { "language", std::move(language) } };
    co_await send(std::string("api/team-snippets"), std::string("POST"), std::move(body));
}

// The id goes under "entry_id", while deleteSnippet uses "snippet_id"; the two keys are not
// interchangeable.
Task<void> TeamClient::deleteDictionaryEntry(UUID id, UUID workspaceID) const
{
    nlohmann::json body { { "workspace_id", workspaceID.uuidString() }, { "entry_id", id.uuidString() } };
    co_await send(std::string("api/team-dictionary"), std::string("DELETE"), std::move(body));
}

Task<void> TeamClient::deleteSnippet(UUID id, UUID workspaceID) const
{
    nlohmann::json body { { "workspace_id", workspaceID.uuidString() }, { "snippet_id", id.uuidString() } };
    co_await send(std::string("api/team-snippets"), std::string("DELETE"), std::move(body));
}

} // namespace lumora
