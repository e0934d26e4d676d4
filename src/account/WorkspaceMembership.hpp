#pragma once

#include "platform/text/UUID.hpp"

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace lumora {

// One workspace the signed-in user belongs to, as "api/me" lists it. Identified by `workspaceID`.
struct WorkspaceMembership {
    struct Workspace {
        UUID id;
        std::string name;
        friend bool operator==(Workspace const&, Workspace const&) = default;
    };

    // Kept exactly as the backend sends it; which roles administer is decided by the workspace actions.
    std::string role;
    UUID workspaceID;
    // JSON "workspaces": one object despite the plural key.
    Workspace workspaces;

    friend bool operator==(WorkspaceMembership const&, WorkspaceMembership const&) = default;
};

// Decoding only: every member is required; JSON keys "role", "workspace_id", "workspaces" ("id", "name").
// Throws json::JsonDecodeError.
void from_json(nlohmann::json const& json, WorkspaceMembership::Workspace& workspace);
void from_json(nlohmann::json const& json, WorkspaceMembership& membership);

} // namespace lumora
