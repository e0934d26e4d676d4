#pragma once

#include "platform/net/HttpClientConfiguration.hpp"
#include "support/TestCertificateAuthority.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace lumora::test {

// One frame the peer sends, or what it does in its place.
struct PeerFrame {
    enum class Kind { text, binary, pause, drop, close, stall };
    Kind kind = Kind::text;
    std::string data;
    std::chrono::milliseconds pause { 0 };
    std::uint16_t closeCode = 1000;

    static PeerFrame text(std::string data) { return { Kind::text, std::move(data), {}, 1000 }; }
    static PeerFrame binary(std::string data) { return { Kind::binary, std::move(data), {}, 1000 }; }
    // A slow answer: the frames after it wait this long.
    static PeerFrame wait(std::chrono::milliseconds pause) { return { Kind::pause, {}, pause, 1000 }; }
    // The connection breaks without a close frame.
    static PeerFrame drop() { return { Kind::drop, {}, {}, 1000 }; }
    static PeerFrame close(std::uint16_t code) { return { Kind::close, {}, {}, code }; }
    // The peer stops reading and answering, the connection left open, until the peer ends.
    static PeerFrame stall() { return { Kind::stall, {}, {}, 1000 }; }
};

// What one connection brought.
struct PeerConnection {
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers; // of the upgrade request, in order
    std::vector<std::string> texts;
    std::vector<std::string> binaries;
    std::optional<std::uint16_t> closeCode; // the client's close frame
    bool ended = false; // the connection is over, whichever side ended it

    std::optional<std::string> header(std::string const& name) const;
};

// A realtime transcription peer on 127.0.0.1 over TLS (Beast, the test authority's certificate), reached as
// wss://realtime.orvalin.test through the client configuration's connect-to mapping. It records every connection and
// plays scripts: an upgrade refused or left unanswered, a header it requires, frames sent on opening and in answer to
// each text message (text, binary, malformed, pauses, drops, closes). Each connection runs on its own thread; all are
// joined at destruction. Every member may be called from any thread.
class LoopbackWebSocketPeer {
public:
    static constexpr char const* host = "realtime.orvalin.test";
    using Answer = std::function<std::vector<PeerFrame>(std::string const& text)>;
    // The same, told which connection (counted from 0 in order of acceptance) the text came on.
    using ConnectionAnswer = std::function<std::vector<PeerFrame>(std::size_t connection, std::string const& text)>;

    // The authority must name `host`.
    explicit LoopbackWebSocketPeer(TestCertificateAuthority const& authority);
    ~LoopbackWebSocketPeer();

    LoopbackWebSocketPeer(LoopbackWebSocketPeer const&) = delete;
    LoopbackWebSocketPeer& operator=(LoopbackWebSocketPeer const&) = delete;

    std::string url(std::string const& path = "/v1/realtime") const { return std::string("wss://") + host + path; }
    int port() const { return port_; }
    // Trusts the authority and sends `host`:443 here.
    net::HttpClientConfiguration clientConfiguration() const;
    net::ConnectTo connectTo() const;

    // Upgrades without this header value are refused with 401.
    void requireHeader(std::string name, std::string value);
    // Upgrades are answered with this status instead.
    void refuseUpgrades(int status);
    // Upgrades are read and never answered.
    void stallUpgrades();
    void onOpen(std::vector<PeerFrame> frames);
    void onText(Answer answer);
    void onText(ConnectionAnswer answer);

    std::vector<PeerConnection> connections() const;
    // Waits (at most 20 s) until `condition` holds for the connections so far.
    bool waitUntil(std::function<bool(std::vector<PeerConnection> const&)> const& condition) const;

private:
    struct Shared;
    void acceptLoop();

    std::shared_ptr<Shared> shared_;
    int port_ = 0;
    std::thread acceptor_;
};

} // namespace lumora::test
