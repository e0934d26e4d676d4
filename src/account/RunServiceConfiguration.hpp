#pragma once

#include "platform/bundle/BundleInfo.hpp"
#include "platform/defaults/DefaultsValue.hpp"
#include "platform/net/HttpClientConfiguration.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lumora {

// The account services one run of the application speaks to, given by whoever started it (scripts/run, with
// `lumora --account-service FILE`): the authentication service's address and key and the backend address as the
// settings of this run only; the hosts the backend address rule allows for this run in addition to the bundle's
// "BackendAllowedHosts" (the key a packager sets for a real service); an authority trusted for those hosts only; and
// where their connections go. The rule itself is unchanged: https, an allowed host, no port.
struct RunServiceConfiguration {
    std::string authURL; // "authURL"
    std::string anonKey; // "anonKey"
    std::optional<std::string> backendURL; // "backendURL"
    std::vector<std::string> allowedHosts; // "BackendAllowedHosts", lower case
    std::optional<std::filesystem::path> authorityFile; // "trustedAuthority": {"file"
    std::vector<std::string> authorityHosts; // , "hosts"}, lower case
    std::vector<net::ConnectTo> connectTo; // "connectTo": ["host:port:target:port"]
    bool aiTransforms = true; // "aiTransforms": false when the backend of this run answers no AI transform

    // Throws std::runtime_error naming the file and the field that is missing or wrong.
    static RunServiceConfiguration load(std::filesystem::path const& file);

    // "lumora.supabase-url", "lumora.supabase-anon-key" and, when given, "lumora.backend-url".
    DefaultsValue::Dictionary runDefaults() const;
    // The shipped bundle with this run's hosts added to its "BackendAllowedHosts".
    BundleInfo bundle(BundleInfo const& shipped) const;
    // The authority for its hosts only, and the connections' targets.
    net::HttpClientConfiguration httpConfiguration() const;
};

} // namespace lumora
