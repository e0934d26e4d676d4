/*
 * Decodes one invitation, reading both dates as ISO 8601 text. Only the acceptance date may be
 * absent, which leaves acceptedAt empty; any other missing key throws.
 */
#include "teams/TeamInvitation.hpp"

#include "platform/json/JsonDates.hpp"

namespace lumora {

void from_json(nlohmann::json const& json, TeamInvitation& invitation)
{
    invitation.id = json::requiredField<UUID>(json, "id");
    invitation.email = json::requiredField<std::string>(json, "email");
    invitation.role = json::requiredField<std::string>(json, "role");
    invitation.expiresAt = json::requiredDate(json, "expires_at", json::DateEncoding::iso8601);
    invitation.acceptedAt = json::optionalDate(json, "accepted_at", json::DateEncoding::iso8601);
}

} // namespace lumora
