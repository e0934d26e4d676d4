#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "runtime/ComponentError.hpp"

namespace lumora::net {

// Why a WebSocket connection failed. The address is kept without its query, which may carry a credential.
class WebSocketError : public std::runtime_error, public ComponentError {
public:
    enum class Kind {
        invalidURL, // not a "wss" address
        nameNotResolved,
        cannotConnect,
        tlsFailure, // the handshake failed or the peer's certificate was refused
        handshakeRefused, // the peer answered the upgrade with another status
        timedOut,
        tooLarge, // a received message above the limit
        closed, // the connection is closed (by either side)
        transport,
    };

    // `status`: the peer's answer to a refused upgrade, else 0.
    WebSocketError(Kind kind, std::string_view url, std::string detail, int status = 0);

    Kind kind() const { return kind_; }
    int status() const { return status_; }
    std::string const& url() const { return url_; }

private:
    Kind kind_;
    std::string url_;
    int status_ = 0;
};

std::string_view toString(WebSocketError::Kind kind);

} // namespace lumora::net
