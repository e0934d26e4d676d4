#include "teams/TeamAuditEvent.hpp"

#include "platform/json/JsonDates.hpp"

namespace lumora {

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
