#pragma once

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace lumora::net::detail {

// An owned libcurl URL handle; parsing accepts absolute http and https addresses only.
class CurlUrl {
public:
    static std::optional<CurlUrl> parse(std::string_view absolute);

    // `reference` resolved against this address, as a browser resolves a Location header.
    std::optional<CurlUrl> resolve(std::string_view reference) const;

    std::string text() const;
    std::string part(CURLUPart which) const; // empty when absent
    std::string scheme() const; // lower case
    std::string host() const; // lower case
    long port() const; // the scheme's default when not written
    void clear(CURLUPart which);

    // Scheme, host and port alike.
    bool sameOrigin(CurlUrl const& other) const;

private:
    struct Deleter {
        void operator()(CURLU* url) const { curl_url_cleanup(url); }
    };
    explicit CurlUrl(CURLU* handle)
        : handle_(handle)
    {
    }
    std::unique_ptr<CURLU, Deleter> handle_;
};

} // namespace lumora::net::detail
