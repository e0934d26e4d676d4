/*
 * Splits an http or https address into lower-case scheme, lower-case authority and path, so that
 * addresses can be compared by origin. parse cuts from left to right, each step working on what
 * the previous one left; origin then builds its text from the stored parts.
 */
#include "engine/foundation/download/detail/HubURL.hpp"

#include "engine/foundation/download/detail/HubText.hpp"

#include <algorithm>

namespace velquor::detail {

std::optional<HubURL> HubURL::parse(std::string_view text)
{
    auto const separator = text.find("://");
    if (separator == std::string_view::npos) {
        return std::nullopt;
    }
    HubURL url;
    url.scheme = asciiLowercase(text.substr(0, separator));
    if (url.scheme != "http" && url.scheme != "https") {
        return std::nullopt;
    }
    auto rest = text.substr(separator + 3);
    // Without a delimiter find_first_of returns npos, which min turns into the full length.
    auto const authorityEnd = std::min(rest.find_first_of("/?#"), rest.size());
    auto authority = rest.substr(0, authorityEnd);
    // The last "@" ends the user information: "user:p@ss@host" leaves "host".
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    if (authority.empty() || authority.front() == ':'
        || std::any_of(authority.begin(), authority.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; })) {
        return std::nullopt;
    }
    url.authority = asciiLowercase(authority);
    rest.remove_prefix(authorityEnd);
    auto const pathEnd = std::min(rest.find_first_of("?#"), rest.size());
    url.path = rest.substr(0, pathEnd).empty() ? "/" : std::string(rest.substr(0, pathEnd));
    return url;
}

std::string HubURL::origin() const
{
    std::string_view authorityWithoutDefaultPort = authority;
    // The scheme picks the port to drop, so http with ":443" keeps it.
    std::string_view const defaultPort = scheme == "https" ? ":443" : ":80";
    if (authorityWithoutDefaultPort.ends_with(defaultPort)) {
        authorityWithoutDefaultPort.remove_suffix(defaultPort.size());
    }
    std::string origin = scheme;
    origin += "://";
    origin += authorityWithoutDefaultPort;
    return origin;
}

} // namespace velquor::detail
