/*
 * Forms the exception for a failed WebSocket connection, whose message joins the kind's fixed
 * name, the redacted address and the detail.
 */
#include "platform/net/WebSocketError.hpp"

#include "platform/net/HttpError.hpp"

namespace lumora::net {

// The given address passes through redactedURL for both the message and url_, so neither takes it
// as given.
WebSocketError::WebSocketError(Kind kind, std::string_view url, std::string detail, int status)
    : std::runtime_error(std::string(toString(kind)) + " (" + redactedURL(url) + "): " + detail)
    , kind_(kind)
    , url_(redactedURL(url))
    , status_(status)
{
}

std::string_view toString(WebSocketError::Kind kind)
{
    switch (kind) {
    case WebSocketError::Kind::invalidURL:
        return "invalidURL";
    case WebSocketError::Kind::nameNotResolved:
        return "nameNotResolved";
    case WebSocketError::Kind::cannotConnect:
        return "cannotConnect";
    case WebSocketError::Kind::tlsFailure:
        return "tlsFailure";
    case WebSocketError::Kind::handshakeRefused:
        return "handshakeRefused";
    case WebSocketError::Kind::timedOut:
        return "timedOut";
    case WebSocketError::Kind::tooLarge:
        return "tooLarge";
    case WebSocketError::Kind::closed:
        return "closed";
    case WebSocketError::Kind::transport:
        return "transport";
    }
    // Reached for a value outside the enumerators. With no default label, compilers can warn about
    // a new kind without a case.
    return "unknown";
}

} // namespace lumora::net
