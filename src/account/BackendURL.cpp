/*
 * Decides which backend addresses the application may use. validatedBackendURL parses the trimmed
 * text and gives nothing at the first rule it breaks; the accepted hosts come from the built-in
 * address and the bundle's list.
 */
#include "account/BackendURL.hpp"

#include "account/detail/URLParts.hpp"
#include "platform/text/TextFolding.hpp"

namespace lumora {
std::string const& defaultBackendURL()
{
    static std::string const url = "https://app.orvalin.com";
    return url;
}

std::set<std::string> backendAllowedHosts(BundleInfo const& bundle)
{
    std::set<std::string> hosts;
    if (auto parts = detail::URLParts::parse(defaultBackendURL()); parts && parts->host) {
        hosts.insert(*parts->host);
    }
    if (auto listed = bundle.stringArrayForKey("BackendAllowedHosts")) {
        for (auto const& host : *listed) {
            // Lowercased because validatedBackendURL lowercases the host it looks up; a mixed-case
            // entry would otherwise never match.
            hosts.insert(detail::asciiLowercased(host));
        }
    }
    return hosts;
}

std::optional<std::string> validatedBackendURL(std::optional<std::string_view> text, BundleInfo const& bundle)
{
    if (!text) {
        return std::nullopt;
    }
    auto trimmed = text::trimmingWhitespaceAndNewlines(*text);
    auto parts = detail::URLParts::parse(trimmed);
    if (!parts || !parts->host || parts->host->empty()) {
        return std::nullopt;
    }
    if (parts->user || parts->password || parts->query || parts->fragment) {
        return std::nullopt;
    }
    // A base address carries no path of its own: "/" passes and "/v1" is refused.
    if (!parts->path.empty() && parts->path != "/") {
        return std::nullopt;
    }
    // An explicit port is refused whatever its number.
    if (parts->scheme != "https" || parts->port) {
        return std::nullopt;
    }
    if (!backendAllowedHosts(bundle).contains(detail::asciiLowercased(*parts->host))) {
        return std::nullopt;
    }
    return trimmed;
}

} // namespace lumora
