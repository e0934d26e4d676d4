#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::detail {

// An absolute or relative URL reference split into its RFC 3986 components, as written (no
// decoding, no case change). An empty query ("?") or fragment ("#") is present and empty.
struct URLParts {
    std::optional<std::string> scheme;
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::optional<std::string> host;
    std::optional<std::string> port; // digits; present even when it names the default port
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    struct QueryItem {
        std::string name; // percent escapes resolved
        std::optional<std::string> value; // percent escapes resolved; absent for an item without "="
    };
    // The query split at "&", each item at its first "="; nothing when there is no query.
    std::vector<QueryItem> queryItems() const;
    // The value of the first item named `name`, decoded once; nothing when there is no such item
    // or it has no "=".
    std::optional<std::string> firstQueryValue(std::string_view name) const;

    // Text that is not a well-formed reference (spaces, non-ASCII, stray "%", a bad port or
    // scheme, brackets outside a host) gives nothing.
    static std::optional<URLParts> parse(std::string_view text);
};

// Host names and schemes compare in ASCII lower case.
std::string asciiLowercased(std::string_view text);

std::string percentDecode(std::string_view text);
// Escapes everything but unreserved characters and what a query value may hold besides "&", "=", "+" and "#".
std::string percentEncodeQueryValue(std::string_view text);

// "base" with the relative path "api/me" appended as path segments: exactly one "/" between them.
std::string appendingPath(std::string_view base, std::string_view path);

} // namespace lumora::detail
