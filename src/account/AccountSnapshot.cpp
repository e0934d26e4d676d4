/*
 * Fills a snapshot from JSON; a decoding failure throws before the assignment, leaving the
 * snapshot unchanged.
 */
#include "account/AccountSnapshot.hpp"

#include "platform/json/JsonFields.hpp"

namespace lumora {

void from_json(nlohmann::json const& json, AccountSnapshot& snapshot)
{
    snapshot.memberships = json::requiredField<std::vector<WorkspaceMembership>>(json, "memberships");
}

} // namespace lumora
