/*
 * Decodes a workspace membership and its nested workspace from JSON, field by field, and lets the
 * first missing or mistyped field throw.
 */
#include "account/WorkspaceMembership.hpp"

#include "platform/json/JsonFields.hpp"

namespace lumora {

void from_json(nlohmann::json const& json, WorkspaceMembership::Workspace& workspace)
{
    workspace.id = json::requiredField<UUID>(json, "id");
    workspace.name = json::requiredField<std::string>(json, "name");
}

void from_json(nlohmann::json const& json, WorkspaceMembership& membership)
{
    membership.role = json::requiredField<std::string>(json, "role");
    membership.workspaceID = json::requiredField<UUID>(json, "workspace_id");
    // Decoded through the Workspace overload above, so a nested object lacking "id" or "name"
    // fails the whole membership.
    membership.workspaces = json::requiredField<WorkspaceMembership::Workspace>(json, "workspaces");
}

} // namespace lumora
