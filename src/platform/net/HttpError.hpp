#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "runtime/ComponentError.hpp"

namespace lumora::net {

class HttpError : public std::runtime_error, public ComponentError {
public:
    enum class Kind {
        invalidURL,
        invalidRequest, // a method or header that cannot be sent as given
        invalidConfiguration, // a client configuration that cannot be used
        timedOut,
        nameNotResolved, // the server's name (not the proxy's) did not resolve
        cannotConnect,
        tlsFailure,
        cancelled,
        tooLarge,
        insecureRedirect,
        tooManyRedirects,
        refusedAddress, // the peer's address is internal and the request refuses such peers
        transport,
    };

    // `url` is stored and printed without its user information, query and fragment.
    HttpError(Kind kind, std::string_view url, std::string detail);

    Kind kind() const { return kind_; }
    std::string const& url() const { return url_; }
    std::string const& detail() const { return detail_; }

private:
    Kind kind_;
    std::string url_;
    std::string detail_;
};

std::string_view toString(HttpError::Kind kind);

// The address with user information, query and fragment removed, safe to print or log.
std::string redactedURL(std::string_view url);

} // namespace lumora::net
