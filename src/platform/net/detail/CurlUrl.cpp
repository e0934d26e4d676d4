/*
 * Wraps libcurl's URL parser so that addresses are split, resolved and compared by the same rules
 * the transfer uses. parse and resolve both end with the same test for a web scheme and a host,
 * and return nothing on failure. The accessors read from the owned handle on each call, so they
 * reflect an earlier clear().
 */
#include "platform/net/detail/CurlUrl.hpp"

#include <algorithm>
#include <cstdlib>

namespace lumora::net::detail {

namespace {

// Changes ASCII letters only, so the result does not depend on the locale.
std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
        [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return text;
}

bool isWebScheme(std::string const& scheme) { return scheme == "http" || scheme == "https"; }

} // namespace

std::optional<CurlUrl> CurlUrl::parse(std::string_view absolute)
{
    // Embedded NULs would silently truncate the address.
    if (absolute.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    CurlUrl url(curl_url());
    if (!url.handle_) {
        return std::nullopt;
    }
    std::string text(absolute);
    if (curl_url_set(url.handle_.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    if (!isWebScheme(url.scheme()) || url.host().empty()) {
        return std::nullopt;
    }
    return url;
}

std::optional<CurlUrl> CurlUrl::resolve(std::string_view reference) const
{
    if (reference.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    // Works on a duplicate, so this address stays unchanged whether or not the reference resolves.
    CurlUrl url(curl_url_dup(handle_.get()));
    if (!url.handle_) {
        return std::nullopt;
    }
    std::string text(reference);
    // Setting a URL on a handle that holds one resolves a relative reference against it.
    if (curl_url_set(url.handle_.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    if (!isWebScheme(url.scheme()) || url.host().empty()) {
        return std::nullopt;
    }
    return url;
}

std::string CurlUrl::text() const { return part(CURLUPART_URL); }

// libcurl allocates the returned string, so it is copied and then freed with curl_free.
std::string CurlUrl::part(CURLUPart which) const
{
    char* value = nullptr;
    if (curl_url_get(handle_.get(), which, &value, 0) != CURLUE_OK || value == nullptr) {
        return {};
    }
    std::string result(value);
    curl_free(value);
    return result;
}

std::string CurlUrl::scheme() const { return lowered(part(CURLUPART_SCHEME)); }

std::string CurlUrl::host() const { return lowered(part(CURLUPART_HOST)); }

long CurlUrl::port() const
{
    char* value = nullptr;
    // CURLU_DEFAULT_PORT fills in a port that was not written, such as 443 for https; a failed
    // query gives 0.
    if (curl_url_get(handle_.get(), CURLUPART_PORT, &value, CURLU_DEFAULT_PORT) != CURLUE_OK || value == nullptr) {
        return 0;
    }
    long result = std::strtol(value, nullptr, 10);
    curl_free(value);
    return result;
}

// Setting a part to null removes it.
void CurlUrl::clear(CURLUPart which) { curl_url_set(handle_.get(), which, nullptr, 0); }

// Default ports are filled in, so https with no port equals https with 443.
bool CurlUrl::sameOrigin(CurlUrl const& other) const
{
    return scheme() == other.scheme() && host() == other.host() && port() == other.port();
}

} // namespace lumora::net::detail
