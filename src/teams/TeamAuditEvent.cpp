/*
 * Decodes audit entries from JSON and gives their action codes a readable label. The raw code is
 * kept in the entry and translated only on request, so the label follows the current interface
 * language and an unknown code still decodes.
 */
#include "teams/TeamAuditEvent.hpp"

#include "app/LocalizedCatalogStore.hpp"

#include "platform/json/JsonDates.hpp"

#include <array>
#include <utility>

namespace lumora {

std::string TeamAuditEvent::actionLabel() const
{
    // The catalog key of each known action code.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> labels { {
        { "invitation_created", "team.audit.invitationCreated" },
        { "member_joined", "team.audit.memberJoined" },
        { "member_role_changed", "team.audit.memberRoleChanged" },
        { "member_removed", "team.audit.memberRemoved" },
        { "policy_updated", "team.audit.policyUpdated" },
        { "dictionary_entry_saved", "team.audit.dictionaryEntrySaved" },
        { "dictionary_entry_removed", "team.audit.dictionaryEntryRemoved" },
        { "snippet_saved", "team.audit.snippetSaved" },
        { "snippet_removed", "team.audit.snippetRemoved" },
        { "member_cost_center_changed", "team.audit.memberCostCenterChanged" },
    } };
    // The comparison is exact: "member_joined" finds its key, "Member_Joined" does not. A new code
    // needs a row above and the array's size raised.
    for (auto const& [code, key] : labels) {
        if (action == code) {
            return localizedText(key, uiLanguageCode());
        }
    }
    return action;
}

void from_json(nlohmann::json const& json, TeamAuditEvent& audit)
{
    // The id, action and creation date are required, while actor and target may be missing. Fields
    // are filled in order, so a throw partway leaves the earlier ones already assigned.
    audit.id = json::requiredField<UUID>(json, "id");
    audit.actorUserID = json::optionalField<UUID>(json, "actor_user_id");
    audit.actorEmail = json::optionalField<std::string>(json, "actor_email");
    audit.action = json::requiredField<std::string>(json, "action");
    audit.targetUserID = json::optionalField<UUID>(json, "target_user_id");
    audit.targetEmail = json::optionalField<std::string>(json, "target_email");
    audit.createdAt = json::requiredDate(json, "created_at", json::DateEncoding::iso8601);
}

} // namespace lumora
