#pragma once

#include "platform/net/HttpHeaders.hpp"

#include <optional>
#include <string>

namespace lumora::net {

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers;
    std::string body; // raw bytes; sent for any method when not empty, and always for POST
    // Longest time without any bytes moving before the request fails with timedOut, as for a
    // connection left idle; absent means the client's default.
    std::optional<double> timeoutSeconds;
    bool followRedirects = true;
    // Refuse (HttpError refusedAddress) before sending anything when the server's name resolves to a loopback,
    // link-local, private or unspecified address, whether or not a proxy carries the request; a name that does not
    // resolve here is refused too (nameNotResolved). For addresses that outside content chose.
    bool refuseInternalPeers = false;
};

} // namespace lumora::net
