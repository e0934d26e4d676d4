#include "teams/TeamAuditEvent.hpp"

#include "platform/json/JsonDates.hpp"

#include <array>
#include <utility>

namespace lumora {

std::string TeamAuditEvent::actionLabel() const
{
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> labels { {
        { "invitation_created", "Invitation créée" },
        { "member_joined", "Membre ajouté" },
        { "member_role_changed", "Rôle modifié" },
        { "member_removed", "Membre retiré" },
        { "policy_updated", "Politique modifiée" },
        { "dictionary_entry_saved", "Terme d’équipe enregistré" },
        { "dictionary_entry_removed", "Terme d’équipe supprimé" },
        { "snippet_saved", "Snippet d’équipe enregistré" },
        { "snippet_removed", "Snippet d’équipe supprimé" },
        { "member_cost_center_changed", "Centre de coûts modifié" },
    } };
    for (auto const& [code, label] : labels) {
        if (action == code) {
            return std::string(label);
        }
    }
    return action;
}

void from_json(nlohmann::json const& json, TeamAuditEvent& audit)
{
    audit.id = json::requiredField<UUID>(json, "id");
    audit.actorUserID = json::optionalField<UUID>(json, "actor_user_id");
    audit.actorEmail = json::optionalField<std::string>(json, "actor_email");
    audit.action = json::requiredField<std::string>(json, "action");
    audit.targetUserID = json::optionalField<UUID>(json, "target_user_id");
    audit.targetEmail = json::optionalField<std::string>(json, "target_email");
    audit.createdAt = json::requiredDate(json, "created_at", json::DateEncoding::iso8601);
}

} // namespace lumora
