#pragma once

#include "platform/bundle/BundleInfo.hpp"

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace lumora {

// The user-defaults key of the backend address override.
inline constexpr std::string_view backendURLDefaultsKey = "lumora.backend-url";

// The product's web service origin, used when no valid override is set.
std::string const& defaultBackendURL();

// Lower-case host names a backend (or authentication service) address may use: the default
// address's host and every string of the bundle key "BackendAllowedHosts" when it is an array.
std::set<std::string> backendAllowedHosts(BundleInfo const& bundle);

// The usable backend base address, kept as the user wrote it (trimmed), or nothing: https
// exactly (case counts), an allowed host, no port, user, password, query or fragment (even
// empty ones), and a path that is empty or "/".
std::optional<std::string> validatedBackendURL(std::optional<std::string_view> text, BundleInfo const& bundle);

} // namespace lumora
