#pragma once

#include "platform/net/HttpHeaders.hpp"

#include <string>

namespace lumora::net {

// Any status, 4xx and 5xx included, is a response; only transfers that did not complete are errors.
struct HttpResponse {
    int status = 0;
    HttpHeaders headers; // of the final response, after redirects
    std::string body; // raw bytes
    std::string url; // the address that gave this response, after redirects
};

} // namespace lumora::net
