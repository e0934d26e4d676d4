#pragma once

#include "platform/net/HttpHeaders.hpp"
#include "platform/net/HttpRequest.hpp"
#include "platform/net/detail/HttpClientState.hpp"

#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

namespace lumora::net::detail {

struct ExchangeHead {
    int status = 0;
    HttpHeaders headers;
    std::string url; // the address that answered
};

struct ExchangeHandlers {
    // Runs when the final (non-informational) response's headers are complete; answers whether
    // the body is wanted. A body not wanted is read and dropped.
    std::function<bool(ExchangeHead const&)> onHead;
    std::function<void(std::string_view)> onBody;
    // Let libcurl undo gzip and similar content encodings.
    bool decodeContent = false;
};

// One request and its response, no redirect followed. `url` must already be validated.
// Throws HttpError, or rethrows what a handler threw.
ExchangeHead runExchange(HttpClientState const& state, std::string const& url, HttpRequest const& request,
    ExchangeHandlers const& handlers, std::stop_token stop);

// Throws HttpError (invalidRequest) for a method or header that would not go on the wire as given.
void checkSendable(HttpRequest const& request);

} // namespace lumora::net::detail
