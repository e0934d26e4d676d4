/*
 * Decodes a member together with its nested profile. Both the profile and the e-mail inside it are
 * optional, so a reader of the e-mail has two levels to check before using it.
 */
#include "teams/TeamMember.hpp"

#include "platform/json/JsonDates.hpp"

namespace lumora {

void from_json(nlohmann::json const& json, TeamMember::Profile& profile)
{
    profile.email = json::optionalField<std::string>(json, "email");
}

void from_json(nlohmann::json const& json, TeamMember& member)
{
    member.userID = json::requiredField<UUID>(json, "user_id");
    member.role = json::requiredField<std::string>(json, "role");
    member.costCenter = json::optionalField<std::string>(json, "cost_center");
    member.createdAt = json::requiredDate(json, "created_at", json::DateEncoding::iso8601);
    member.profiles = json::optionalField<TeamMember::Profile>(json, "profiles");
}

} // namespace lumora
