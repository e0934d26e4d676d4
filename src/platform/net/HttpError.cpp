/*
 * Builds the HTTP error with its message and strips the private parts from the addresses it
 * carries. An address that parses has those parts cleared by libcurl's URL handling; other text is
 * cut by hand, so that a malformed address does not leak them into a message either.
 */
#include "platform/net/HttpError.hpp"

#include "platform/net/detail/CurlUrl.hpp"

namespace lumora::net {

namespace {

std::string describeHttpError(HttpError::Kind kind, std::string const& url, std::string const& detail)
{
    std::string text = "HTTP ";
    text += toString(kind);
    if (!url.empty()) {
        text += " (" + url + ")";
    }
    if (!detail.empty()) {
        text += ": " + detail;
    }
    return text;
}

// For text that does not parse as a URL: cut at the query or fragment and drop what precedes an '@'.
std::string redactUnparsed(std::string_view url)
{
    auto end = url.find_first_of("?#");
    auto kept = url.substr(0, end);
    auto schemeEnd = kept.find("://");
    auto authorityStart = schemeEnd == std::string_view::npos ? 0 : schemeEnd + 3;
    auto authorityEnd = kept.find('/', authorityStart);
    auto at = kept.substr(0, authorityEnd).rfind('@');
    if (at != std::string_view::npos && at >= authorityStart) {
        return std::string(kept.substr(0, authorityStart)) + std::string(kept.substr(at + 1));
    }
    return std::string(kept);
}

} // namespace

// The detail is stored and printed as given, so callers must redact addresses they put into it.
// The base class is initialized first and copies from detail, which is why the move can wait for
// the last member.
HttpError::HttpError(Kind kind, std::string_view url, std::string detail)
    : std::runtime_error(describeHttpError(kind, redactedURL(url), detail))
    , kind_(kind)
    , url_(redactedURL(url))
    , detail_(std::move(detail))
{
}

std::string_view toString(HttpError::Kind kind)
{
    // Without a default label, compilers can warn when a new kind has no case here.
    switch (kind) {
    case HttpError::Kind::invalidURL:
        return "invalidURL";
    case HttpError::Kind::invalidRequest:
        return "invalidRequest";
    case HttpError::Kind::invalidConfiguration:
        return "invalidConfiguration";
    case HttpError::Kind::timedOut:
        return "timedOut";
    case HttpError::Kind::nameNotResolved:
        return "nameNotResolved";
    case HttpError::Kind::cannotConnect:
        return "cannotConnect";
    case HttpError::Kind::tlsFailure:
        return "tlsFailure";
    case HttpError::Kind::cancelled:
        return "cancelled";
    case HttpError::Kind::tooLarge:
        return "tooLarge";
    case HttpError::Kind::insecureRedirect:
        return "insecureRedirect";
    case HttpError::Kind::refusedAddress:
        return "refusedAddress";
    case HttpError::Kind::tooManyRedirects:
        return "tooManyRedirects";
    case HttpError::Kind::transport:
        return "transport";
    }
    return "unknown";
}

std::string redactedURL(std::string_view url)
{
    auto parsed = detail::CurlUrl::parse(url);
    if (!parsed) {
        return redactUnparsed(url);
    }
    // Scheme, host, port and path are left, enough to tell which server and resource failed.
    parsed->clear(CURLUPART_USER);
    parsed->clear(CURLUPART_PASSWORD);
    parsed->clear(CURLUPART_OPTIONS);
    parsed->clear(CURLUPART_QUERY);
    parsed->clear(CURLUPART_FRAGMENT);
    return parsed->text();
}

} // namespace lumora::net
