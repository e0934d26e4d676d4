#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace lumora {

// The product web service's "api/config" document: where the authentication service is and its public key.
// Both members are required strings; other keys are ignored. Validated afterwards by SupabaseConfiguration.
struct HostedConfiguration {
    static constexpr char const* path = "api/config";

    std::string supabaseURL; // "supabase_url"
    std::string supabaseAnonKey; // "supabase_anon_key"

    friend bool operator==(HostedConfiguration const&, HostedConfiguration const&) = default;
};

// Throws json::JsonDecodeError.
void from_json(nlohmann::json const& json, HostedConfiguration& configuration);

} // namespace lumora
