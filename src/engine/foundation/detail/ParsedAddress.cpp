/*
 * Splits an address into host and port with libcurl's URL parser, holding the handle and the
 * returned strings in owners that free them on every return path.
 */
#include "engine/foundation/detail/ParsedAddress.hpp"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>

namespace velquor::detail {
namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

struct CurlTextDeleter {
    void operator()(char* text) const { curl_free(text); }
};

// A part the address lacks makes curl_url_get return an error code, which becomes none here.
std::optional<std::string> part(CURLU* url, CURLUPart which)
{
    char* raw = nullptr;
    if (curl_url_get(url, which, &raw, 0) != CURLUE_OK || raw == nullptr) {
        return std::nullopt;
    }
    std::unique_ptr<char, CurlTextDeleter> owned(raw);
    return std::string(owned.get());
}

} // namespace

std::optional<ParsedAddress> parseAddress(std::string_view text)
{
    // An embedded NUL would silently cut the address short.
    if (text.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    std::string const copy(text);
    // The flag admits schemes libcurl cannot transfer; without it they would be refused.
    if (!url || curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    ParsedAddress parsed;
    parsed.host = part(url.get(), CURLUPART_HOST).value_or("");
    if (auto const port = part(url.get(), CURLUPART_PORT)) {
        parsed.port = std::atoi(port->c_str());
    }
    return parsed;
}

} // namespace velquor::detail
