#pragma once

#include "account/WorkspaceMembership.hpp"

#include <nlohmann/json_fwd.hpp>

#include <vector>

namespace lumora {

// What "api/me" says of the signed-in account: its memberships, in the order of the body.
struct AccountSnapshot {
    std::vector<WorkspaceMembership> memberships;
};

// "memberships" is required (null fails too); an empty list is valid. Throws json::JsonDecodeError.
void from_json(nlohmann::json const& json, AccountSnapshot& snapshot);

} // namespace lumora
