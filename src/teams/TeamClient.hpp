#pragma once

#include "account/BackendEnvironment.hpp"
#include "platform/text/UUID.hpp"
#include "runtime/Task.hpp"
#include "teams/TeamAuditEvent.hpp"
#include "teams/TeamDictionaryEntry.hpp"
#include "teams/TeamInvitation.hpp"
#include "teams/TeamMember.hpp"
#include "teams/TeamPolicy.hpp"
#include "teams/TeamSnippet.hpp"
#include "teams/TeamUsageSummary.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace lumora {

// The backend's team endpoints for the signed-in account. Stateless: each call reads the backend
// address and the stored session anew. Throws TeamClientError, net::HttpError for transport
// failures and json::JsonDecodeError for a successful body that does not decode. The client must
// outlive the tasks it returns.
class TeamClient {
public:
    static constexpr double requestTimeoutSeconds = 60;

    struct SCIMToken {
        std::string token;
        std::string baseURL;
    };

    explicit TeamClient(BackendEnvironment environment);

    // The common step: `path` is relative to the backend address and may carry a query; `method`
    // is "GET", "POST", "PATCH" or "DELETE"; a body is sent as a JSON object. Returns the body bytes.
    Task<std::string> send(
        std::string path, std::string method, std::optional<nlohmann::json> body = std::nullopt) const;

    Task<std::vector<TeamMember>> members(UUID workspaceID) const;
    Task<TeamPolicy> policy(UUID workspaceID) const;
    Task<std::vector<TeamInvitation>> invitations(UUID workspaceID) const;
    Task<TeamUsageSummary> usageSummary(UUID workspaceID) const;
    Task<std::string> usageCSV(UUID workspaceID) const;
    Task<std::vector<TeamAuditEvent>> auditEvents(UUID workspaceID) const;
    Task<std::vector<TeamDictionaryEntry>> dictionaryEntries(UUID workspaceID) const;
    Task<std::vector<TeamSnippet>> snippets(UUID workspaceID) const;

    // The joined workspace.
    Task<UUID> acceptInvitation(std::string token) const;
    // The new invitation's token.
    Task<std::string> createInvitation(std::string email, UUID workspaceID, std::string role) const;
    Task<void> updateRole(UUID userID, UUID workspaceID, std::string role) const;
    // The cost centre is sent as given, empty included.
    Task<void> updateCostCenter(UUID userID, UUID workspaceID, std::string costCenter) const;
    Task<void> removeMember(UUID userID, UUID workspaceID) const;
    // The policy the backend keeps.
    Task<TeamPolicy> updatePolicy(TeamPolicy policy, UUID workspaceID) const;
    Task<SCIMToken> createSCIMToken(UUID workspaceID) const;
    Task<void> revokeSCIMTokens(UUID workspaceID) const;
    // The pronunciation is sent as given, empty included.
    Task<void> saveDictionaryEntry(
        std::string term, std::string pronunciation, std::string language, UUID workspaceID) const;
    Task<void> saveSnippet(std::string trigger, std::string content, std::string language, UUID workspaceID) const;
    Task<void> deleteDictionaryEntry(UUID id, UUID workspaceID) const;
    Task<void> deleteSnippet(UUID id, UUID workspaceID) const;

private:
    template <typename T>
    Task<T> fetchListMember(std::string path, char const* key) const;

    BackendEnvironment environment_;
};

} // namespace lumora
