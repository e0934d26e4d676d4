/*
 * Turns a typed or stored address and key into a configuration, or into nothing at the first check
 * that fails. Both are trimmed first, then the parsed parts are tested one by one, and the allowed
 * host list has the last word.
 */
#include "account/SupabaseConfiguration.hpp"

#include "account/BackendURL.hpp"
#include "account/detail/URLParts.hpp"
#include "platform/text/TextFolding.hpp"

namespace lumora {
std::optional<SupabaseConfiguration> SupabaseConfiguration::create(
    std::string_view urlString, std::string_view anonKey, BundleInfo const& bundle)
{
    auto key = text::trimmingWhitespaceAndNewlines(anonKey);
    if (key.empty()) {
        return std::nullopt;
    }
    // Trimmed before parsing so that the scheme starts at offset 0, where the final replace writes
    // "https".
    auto address = text::trimmingWhitespaceAndNewlines(urlString);
    auto parts = detail::URLParts::parse(address);
    if (!parts || !parts->host || parts->host->empty()) {
        return std::nullopt;
    }
    if (parts->user || parts->password || parts->query || parts->fragment) {
        return std::nullopt;
    }
    if (!parts->scheme || detail::asciiLowercased(*parts->scheme) != "https") {
        return std::nullopt;
    }
    if (!parts->path.empty() && parts->path != "/") {
        return std::nullopt;
    }
    if (parts->port && parts->port->empty()) {
        return std::nullopt;
    }
    // Only the lookup uses the lower-case host; the returned address keeps the host as it was
    // written.
    if (!backendAllowedHosts(bundle).contains(detail::asciiLowercased(*parts->host))) {
        return std::nullopt;
    }
    // Written with its scheme in lower case, so that every request address built on it is plainly https.
    address.replace(0, parts->scheme->size(), "https");
    return SupabaseConfiguration { std::move(address), std::move(key) };
}

} // namespace lumora
