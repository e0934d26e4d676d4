/*
 * Fills the hosted configuration from JSON; a throw on the second field leaves the first already
 * assigned.
 */
#include "account/HostedConfiguration.hpp"

#include "platform/json/JsonFields.hpp"

namespace lumora {

void from_json(nlohmann::json const& json, HostedConfiguration& configuration)
{
    configuration.supabaseURL = json::requiredField<std::string>(json, "supabase_url");
    configuration.supabaseAnonKey = json::requiredField<std::string>(json, "supabase_anon_key");
}

} // namespace lumora
