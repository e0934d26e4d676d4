/*
 * Runs a scripted TLS WebSocket server on a loopback port and records what clients send to it. An
 * accept thread gives each connection a slot in a shared record list and a thread of its own,
 * which does the TLS handshake, reads the upgrade request, plays the opening frames, then
 * alternates between reading a message and playing the scripted answer to it. Scripts and records
 * sit behind one mutex, and one condition variable wakes both waiting tests and paused
 * connections. Scripts are read as connections reach them, so they are best set before the client
 * connects.
 */
#include "support/LoopbackWebSocketPeer.hpp"

#include <sys/socket.h>

#include <set>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "platform/net/HttpHeaders.hpp"

namespace lumora::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

// Scans in the order the client sent the fields and returns the first match, so a repeated header
// yields its earliest value.
std::optional<std::string> PeerConnection::header(std::string const& name) const
{
    for (auto const& [field, value] : headers) {
        if (net::equalsIgnoringCase(field, name)) {
            return value;
        }
    }
    return std::nullopt;
}

// Owned jointly by the peer and each connection thread. A connection is known by its index in
// records, which stays valid because entries are only ever appended.
struct LoopbackWebSocketPeer::Shared {
    explicit Shared(TestCertificateAuthority const& authority)
        : tls(ssl::context::tls_server)
        , caFile(authority.caCertificateFile())
    {
        tls.use_certificate_chain_file(authority.serverCertificateFile().string());
        tls.use_private_key_file(authority.serverKeyFile().string(), ssl::context::pem);
    }

    asio::io_context io;
    ssl::context tls;
    std::filesystem::path caFile;
    // Declared after io, which it is built from and must not outlive.
    tcp::acceptor acceptor { io };

    mutable std::mutex mutex; // guards everything below
    mutable std::condition_variable changed;
    bool stopping = false;
    std::optional<std::pair<std::string, std::string>> requiredHeader;
    std::optional<int> refusal;
    bool stall = false;
    std::vector<PeerFrame> openingFrames;
    ConnectionAnswer answer;
    std::vector<PeerConnection> records;
    std::set<int> openSockets;
    std::vector<std::thread> threads;

    // Looks the entry up by index under the lock on each call, since a newly accepted connection
    // may reallocate the vector. The change must not lock the mutex itself.
    template <typename Change>
    void record(std::size_t index, Change change)
    {
        std::lock_guard lock(mutex);
        change(records[index]);
        changed.notify_all();
    }

    void serve(tcp::socket socket, std::size_t index);
    bool upgrade(websocket::stream<beast::ssl_stream<tcp::socket>>& stream, std::size_t index);
    // Returns false once the connection is over.
    bool play(websocket::stream<beast::ssl_stream<tcp::socket>>& stream, std::vector<PeerFrame> const& frames);
};

LoopbackWebSocketPeer::LoopbackWebSocketPeer(TestCertificateAuthority const& authority)
    : shared_(std::make_shared<Shared>(authority))
{
    // Port 0 lets the system pick a free port, which is read back once bind has assigned it.
    tcp::endpoint const loopback(asio::ip::make_address("127.0.0.1"), 0);
    shared_->acceptor.open(loopback.protocol());
    shared_->acceptor.set_option(tcp::acceptor::reuse_address(true));
    shared_->acceptor.bind(loopback);
    shared_->acceptor.listen();
    port_ = shared_->acceptor.local_endpoint().port();
    // Started last, when the acceptor is listening and port_ is set.
    acceptor_ = std::thread([this] { acceptLoop(); });
}

LoopbackWebSocketPeer::~LoopbackWebSocketPeer()
{
    {
        std::lock_guard lock(shared_->mutex);
        // Set before the sockets are shut down, so that the accept loop and the waiting scripts
        // find it true when they wake.
        shared_->stopping = true;
        shared_->changed.notify_all();
        // Wakes the connections' blocking reads.
        for (auto const fd : shared_->openSockets) {
            ::shutdown(fd, SHUT_RDWR);
        }
    }
    ::shutdown(shared_->acceptor.native_handle(), SHUT_RDWR);
    // Once the accept loop has ended no connection thread can be added, so the list taken below is
    // complete.
    acceptor_.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(shared_->mutex);
        // Moved out so that the joins run without the mutex, which each connection thread needs to
        // finish.
        threads = std::move(shared_->threads);
    }
    for (auto& thread : threads) {
        thread.join();
    }
}

net::ConnectTo LoopbackWebSocketPeer::connectTo() const
{
    return { host, 443, "127.0.0.1", static_cast<std::uint16_t>(port_) };
}

net::HttpClientConfiguration LoopbackWebSocketPeer::clientConfiguration() const
{
    net::HttpClientConfiguration configuration;
    configuration.extraTrustedCAFile = shared_->caFile;
    configuration.connectTo = { connectTo() };
    configuration.useEnvironmentProxies = false;
    return configuration;
}

void LoopbackWebSocketPeer::requireHeader(std::string name, std::string value)
{
    std::lock_guard lock(shared_->mutex);
    shared_->requiredHeader.emplace(std::move(name), std::move(value));
}

void LoopbackWebSocketPeer::refuseUpgrades(int status)
{
    std::lock_guard lock(shared_->mutex);
    shared_->refusal = status;
}

void LoopbackWebSocketPeer::stallUpgrades()
{
    std::lock_guard lock(shared_->mutex);
    shared_->stall = true;
}

void LoopbackWebSocketPeer::onOpen(std::vector<PeerFrame> frames)
{
    std::lock_guard lock(shared_->mutex);
    // Copied by each connection after its upgrade, so a later change leaves connections already
    // open as they are.
    shared_->openingFrames = std::move(frames);
}

void LoopbackWebSocketPeer::onText(Answer answer)
{
    onText(
        ConnectionAnswer([answer = std::move(answer)](std::size_t, std::string const& text) { return answer(text); }));
}

void LoopbackWebSocketPeer::onText(ConnectionAnswer answer)
{
    std::lock_guard lock(shared_->mutex);
    // Fetched anew for each text message, so a replacement also applies to connections already
    // open.
    shared_->answer = std::move(answer);
}

std::vector<PeerConnection> LoopbackWebSocketPeer::connections() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->records;
}

bool LoopbackWebSocketPeer::waitUntil(std::function<bool(std::vector<PeerConnection> const&)> const& condition) const
{
    std::unique_lock lock(shared_->mutex);
    // The condition runs with the mutex held, so it must look only at its argument: calling a
    // member such as connections() from it would deadlock.
    return shared_->changed.wait_for(lock, std::chrono::seconds(20), [&] { return condition(shared_->records); });
}

void LoopbackWebSocketPeer::acceptLoop()
{
    for (;;) {
        beast::error_code ec;
        tcp::socket socket(shared_->io);
        shared_->acceptor.accept(socket, ec);
        std::lock_guard lock(shared_->mutex);
        // Checked before the error, because shutting the acceptor down makes accept fail and the
        // loop would otherwise retry. A socket accepted at that moment is closed by its
        // destructor.
        if (shared_->stopping) {
            return;
        }
        if (ec) {
            continue;
        }
        // As a service does: its small answers go out at once, not held for the client's delayed acknowledgement.
        socket.set_option(tcp::no_delay(true), ec);
        // The index and the new record are made under one lock, so the index is that record's
        // position.
        auto const index = shared_->records.size();
        shared_->records.emplace_back();
        shared_->openSockets.insert(socket.native_handle());
        shared_->threads.emplace_back([shared = shared_, socket = std::move(socket), index]() mutable {
            shared->serve(std::move(socket), index);
        });
    }
}

void LoopbackWebSocketPeer::Shared::serve(tcp::socket socket, std::size_t index)
{
    // Read before the socket is moved into the stream, as the key to erase from openSockets later.
    auto const fd = socket.native_handle();
    websocket::stream<beast::ssl_stream<tcp::socket>> stream(std::move(socket), tls);
    if (upgrade(stream, index)) {
        std::vector<PeerFrame> opening;
        {
            std::lock_guard lock(mutex);
            opening = openingFrames;
        }
        bool open = play(stream, opening);
        while (open) {
            beast::flat_buffer buffer;
            beast::error_code ec;
            stream.read(buffer, ec);
            if (ec) {
                // Only a completed close handshake gives a code; a broken connection leaves
                // closeCode empty.
                if (ec == websocket::error::closed) {
                    record(index, [&](PeerConnection& connection) { connection.closeCode = stream.reason().code; });
                }
                break;
            }
            auto const data = beast::buffers_to_string(buffer.data());
            bool const text = stream.got_text();
            ConnectionAnswer reply;
            // The message is recorded before its answer is sent, and the callback is copied out to
            // run without the mutex.
            record(index, [&](PeerConnection& connection) {
                (text ? connection.texts : connection.binaries).push_back(data);
                reply = answer;
            });
            if (text && reply) {
                open = play(stream, reply(index, data));
            }
        }
    }
    std::lock_guard lock(mutex);
    // Erased before the close and under the same lock, so the destructor cannot shut down a
    // descriptor number the system has since reused.
    openSockets.erase(fd);
    beast::error_code ignored;
    beast::get_lowest_layer(stream).close(ignored);
    records[index].ended = true;
    changed.notify_all();
}

bool LoopbackWebSocketPeer::Shared::upgrade(
    websocket::stream<beast::ssl_stream<tcp::socket>>& stream, std::size_t index)
{
    beast::error_code ec;
    stream.next_layer().handshake(ssl::stream_base::server, ec);
    if (ec) {
        return false;
    }
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    // Read by hand rather than by the WebSocket stream, so that the request can be recorded, and
    // refused with a chosen status.
    http::read(stream.next_layer(), buffer, request, ec);
    if (ec) {
        return false;
    }
    std::optional<int> status;
    {
        std::unique_lock lock(mutex);
        auto& connection = records[index];
        connection.target = std::string(request.target());
        for (auto const& field : request) {
            connection.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        }
        changed.notify_all();
        if (stall) {
            // Waiting releases the mutex, so the connection reference above must not be used after
            // this.
            changed.wait(lock, [this] { return stopping; });
            return false;
        }
        status = refusal;
        // A missing header compares unequal too. A scripted refusal wins: with 503 set, a request
        // lacking the header gets 503, not 401.
        if (!status && requiredHeader && connection.header(requiredHeader->first) != requiredHeader->second) {
            status = 401;
        }
        if (!status && !websocket::is_upgrade(request)) {
            status = 400;
        }
    }
    if (status) {
        http::response<http::string_body> refused(static_cast<http::status>(*status), request.version());
        refused.body() = "refusé";
        refused.prepare_payload();
        http::write(stream.next_layer(), refused, ec);
        return false;
    }
    // Takes the request already read, as its bytes are no longer on the wire.
    stream.accept(request, ec);
    return !ec;
}

bool LoopbackWebSocketPeer::Shared::play(
    websocket::stream<beast::ssl_stream<tcp::socket>>& stream, std::vector<PeerFrame> const& frames)
{
    for (auto const& frame : frames) {
        beast::error_code ec;
        switch (frame.kind) {
        case PeerFrame::Kind::text:
        case PeerFrame::Kind::binary:
            stream.text(frame.kind == PeerFrame::Kind::text);
            stream.write(asio::buffer(frame.data), ec);
            break;
        case PeerFrame::Kind::pause: {
            std::unique_lock lock(mutex);
            // Waits on the condition variable rather than sleeping, so destruction cuts the pause
            // short.
            changed.wait_for(lock, frame.pause, [this] { return stopping; });
            break;
        }
        case PeerFrame::Kind::drop:
            // Acts on the TCP socket beneath TLS, so neither a close frame nor a TLS closing alert
            // is sent.
            beast::get_lowest_layer(stream).shutdown(tcp::socket::shutdown_both, ec);
            return false;
        case PeerFrame::Kind::close:
            stream.close(websocket::close_reason(frame.closeCode), ec);
            return false;
        case PeerFrame::Kind::stall: {
            std::unique_lock lock(mutex);
            changed.wait(lock, [this] { return stopping; });
            return false;
        }
        }
        if (ec) {
            return false;
        }
    }
    // Reached with an empty list as well, so a connection without opening frames goes straight to
    // reading.
    return true;
}

} // namespace lumora::test
