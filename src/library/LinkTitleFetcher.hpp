#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/net/HttpClient.hpp"
#include "runtime/Executor.hpp"
#include "runtime/Task.hpp"

namespace lumora {

// Sends one request and gives its response, following no redirect itself; may throw.
using LinkLoad = std::function<Task<net::HttpResponse>(net::HttpRequest)>;

// Rewrites bare web addresses of a text as "title — address" from the pages' titles. The functions
// never fail: a link whose title cannot be had stays as it was. Links are fetched one at a time.
class LinkTitleFetcher {
public:
    static constexpr std::size_t maximumPageBytes = 262'144;
    static constexpr int maximumRedirects = 3;
    static constexpr double requestTimeoutSeconds = 5;
    static constexpr std::size_t maximumTitleCharacters = 80;
    static constexpr std::size_t maximumReferenceLength = 12;

    // `client` on `background`: no redirect followed, the transfer stopped after maximumPageBytes.
    // `background` must outlive every task that uses the load.
    static LinkLoad defaultLoad(Executor& background, net::HttpClient client);

    static Task<std::string> expandLinks(std::string text, LinkLoad load);
    static Task<std::optional<std::string>> fetchTitle(std::string address, LinkLoad load);
    static std::optional<std::string> extractTitle(std::string_view html);
    static std::string decodeHTMLEntities(std::string_view text);

    // Whether the text holds an address the expansion would look at.
    static bool containsLink(std::string_view text);
    // The absolute address of a "Location" value seen from `base`; nothing when it cannot be read.
    static std::optional<std::string> resolveAddress(std::string const& base, std::string_view location);
    // A redirect may not go from https to http, nor into a loopback, link-local or private address.
    static bool isRedirectAllowed(std::string const& from, std::string const& to);
    // The page's text from at most maximumPageBytes of the body: UTF-8 without a sequence cut at the
    // end, else ISO Latin-1.
    static std::string decodePageText(std::string_view body);
};

} // namespace lumora
