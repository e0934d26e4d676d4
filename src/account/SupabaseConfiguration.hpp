#pragma once

#include "platform/bundle/BundleInfo.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace lumora {

// The user-defaults keys of the authentication service's address and anonymous key.
inline constexpr std::string_view supabaseURLDefaultsKey = "lumora.supabase-url";
inline constexpr std::string_view supabaseAnonKeyDefaultsKey = "lumora.supabase-anon-key";

// The authentication service's validated address and anonymous key ("apikey" of every call).
struct SupabaseConfiguration {
    std::string url; // https, allowed host, optional port, empty path or "/"
    std::string anonKey; // trimmed, not empty

    // Nothing when the pair is not usable: an empty key; an address that does not parse, has no
    // host, a user, password, query or fragment (even empty), a scheme other than https (any
    // case), or a path other than "/". The host must also be one a backend address may use
    // (backendAllowedHosts), since credentials are sent to it.
    static std::optional<SupabaseConfiguration> create(
        std::string_view urlString, std::string_view anonKey, BundleInfo const& bundle);

    friend bool operator==(SupabaseConfiguration const&, SupabaseConfiguration const&) = default;
};

} // namespace lumora
