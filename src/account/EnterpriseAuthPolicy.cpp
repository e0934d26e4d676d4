/*
 * Fills the single sign-on policy from JSON, throwing rather than keeping the default when the
 * flag is missing.
 */
#include "account/EnterpriseAuthPolicy.hpp"

#include "platform/json/JsonFields.hpp"

namespace lumora {

void from_json(nlohmann::json const& json, EnterpriseAuthPolicy& policy)
{
    policy.ssoRequired = json::requiredField<bool>(json, "sso_required");
}

} // namespace lumora
