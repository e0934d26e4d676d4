#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/net/HttpClientConfiguration.hpp"
#include "platform/net/WebSocketError.hpp"
#include "runtime/Executor.hpp"
#include "runtime/Task.hpp"

namespace lumora::net {

struct WebSocketMessage {
    enum class Kind { text, binary };
    Kind kind = Kind::text;
    std::string data;

    friend bool operator==(WebSocketMessage const&, WebSocketMessage const&) = default;
};

// What opening asks of the peer: a "wss" address and at most one header of our own beside the protocol's.
struct WebSocketRequest {
    std::string url;
    std::string headerName; // none when empty
    std::string headerValue; // a credential: never logged nor put in an error
    // Resolution, connection, TLS and the upgrade together.
    std::chrono::milliseconds connectTimeout { 60'000 };
    // Once open: a peer quiet for half of it is pinged, and one that sends nothing for all of it (not even the
    // ping's answer), or leaves a send waiting that long, ends the connection with `timedOut`. Zero: no limit.
    std::chrono::milliseconds idleTimeout { 0 };
};

// One client WebSocket over TLS (OpenSSL through Boost.Beast): the system's trust store plus the configuration's
// extra authority, its connect-to mapping, SNI and a host-name check. It offers what a realtime transcription needs:
// text messages out, text and binary messages in (at most 1 MiB each: a larger one closes the connection with an
// error), and a close with a code. Proxies are not used. Small messages go out at once (no Nagle delay).
//
// The connection runs on its own I/O thread, joined when the object is destroyed. Every awaited result comes back as
// a task continuation posted on the `completions` executor given at opening. send() and receive() may each have one
// call outstanding; close() may be called from any thread at any time.
class WebSocket {
public:
    static constexpr std::size_t maximumMessageBytes = 1024 * 1024;

    // Starts connecting at once; the first send() or receive() waits for the connection. Throws WebSocketError
    // (invalidURL) for an address that is not "wss", and HttpError (invalidConfiguration) for an unreadable authority.
    static std::unique_ptr<WebSocket> open(
        HttpClientConfiguration const& configuration, WebSocketRequest request, Executor& completions);
    // Sends a close frame when none went yet, waits for the peer's close at most a short moment, then joins the I/O
    // thread.
    ~WebSocket();

    WebSocket(WebSocket const&) = delete;
    WebSocket& operator=(WebSocket const&) = delete;

    // Resolves when the connection is open. Throws WebSocketError.
    Task<void> connected();
    // Resolves once the message was handed to the socket. Throws WebSocketError.
    Task<void> send(std::string text);
    // The next message. Throws WebSocketError (closed once either side closed). A receive cancelled while it waits
    // leaves its message to the next one.
    Task<WebSocketMessage> receive();
    // Sends a close frame with this code and no reason; waiting calls end with `closed`. Later calls do nothing.
    void close(std::uint16_t code);

    class Connection;

private:
    explicit WebSocket(std::shared_ptr<Connection> connection);
    std::shared_ptr<Connection> connection_;
};

} // namespace lumora::net
