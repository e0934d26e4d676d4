#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <string>
#include <vector>

#include "platform/log/CapturingLogSink.hpp"
#include "platform/log/ScopedLogSink.hpp"
#include "platform/net/WebSocket.hpp"
#include "runtime/SyncWait.hpp"
#include "runtime/ThreadPool.hpp"
#include "support/LoopbackWebSocketPeer.hpp"

namespace lumora::net {
namespace {

using namespace std::chrono_literals;
using test::LoopbackWebSocketPeer;
using test::PeerConnection;
using test::PeerFrame;
using Kind = WebSocketError::Kind;

class WebSocketTest : public testing::Test {
protected:
    std::unique_ptr<WebSocket> open(std::string url = {}, std::chrono::milliseconds limit = 60s)
    {
        return open(peer.clientConfiguration(), url.empty() ? peer.url() : url, limit);
    }

    std::unique_ptr<WebSocket> open(
        HttpClientConfiguration const& configuration, std::string url, std::chrono::milliseconds limit = 60s)
    {
        return WebSocket::open(configuration, { std::move(url), "Authorization", "Bearer ek_secret", limit }, pool);
    }

    template <typename T>
    static Kind failureOf(Task<T> task)
    {
        try {
            syncWait(std::move(task));
        } catch (WebSocketError const& error) {
            return error.kind();
        }
        ADD_FAILURE() << "no WebSocketError";
        return Kind::transport;
    }

    test::TestCertificateAuthority authority = test::TestCertificateAuthority::create({ LoopbackWebSocketPeer::host });
    LoopbackWebSocketPeer peer { authority };
    ThreadPool pool { 1 };
};

TEST_F(WebSocketTest, SendsItsOneHeaderAndExchangesTextAndBinaryMessagesUntilClosedWithACode)
{
    peer.onText([](std::string const& text) {
        return std::vector { PeerFrame::wait(50ms), PeerFrame::text("écho " + text), PeerFrame::text("{pas du json"),
            PeerFrame::binary(std::string("\x00\x01\xff", 3)) };
    });
    auto socket = open(peer.url("/v1/realtime?intent=transcription"));
    syncWait(socket->connected());
    syncWait(socket->send("bonjour"));
    EXPECT_EQ(syncWait(socket->receive()), (WebSocketMessage { WebSocketMessage::Kind::text, "écho bonjour" }));
    EXPECT_EQ(syncWait(socket->receive()).data, "{pas du json");
    EXPECT_EQ(syncWait(socket->receive()),
        (WebSocketMessage { WebSocketMessage::Kind::binary, std::string("\x00\x01\xff", 3) }));
    socket->close(4000);
    ASSERT_TRUE(peer.waitUntil([](auto const& connections) { return connections.at(0).ended; }));
    EXPECT_EQ(failureOf(socket->receive()), Kind::closed);
    EXPECT_EQ(failureOf(socket->send("encore")), Kind::closed);

    auto const connection = peer.connections().at(0);
    EXPECT_EQ(connection.closeCode, 4000);
    EXPECT_EQ(connection.target, "/v1/realtime?intent=transcription");
    EXPECT_EQ(connection.header("Authorization"), "Bearer ek_secret");
    EXPECT_EQ(connection.header("Host"), "realtime.orvalin.test");
    EXPECT_EQ(connection.header("User-Agent"), std::nullopt);
    EXPECT_EQ(connection.texts, std::vector<std::string> { "bonjour" });
}

TEST_F(WebSocketTest, MessagesWaitForTheConnectionAndArriveInOrder)
{
    peer.onOpen({ PeerFrame::text("session.created"), PeerFrame::text("deux") });
    auto socket = open();
    syncWait(socket->send("premier"));
    EXPECT_EQ(syncWait(socket->receive()).data, "session.created");
    EXPECT_EQ(syncWait(socket->receive()).data, "deux");
    ASSERT_TRUE(peer.waitUntil([](auto const& connections) { return connections.at(0).texts.size() == 1; }));
}

TEST_F(WebSocketTest, AMessageOfOneMebibyteIsReceivedAndALargerOneClosesTheConnection)
{
    auto const limit = std::string(WebSocket::maximumMessageBytes, 'a');
    peer.onOpen({ PeerFrame::binary(limit), PeerFrame::binary(limit + "b") });
    auto socket = open();
    EXPECT_EQ(syncWait(socket->receive()).data.size(), WebSocket::maximumMessageBytes);
    EXPECT_EQ(failureOf(socket->receive()), Kind::tooLarge);
    EXPECT_EQ(failureOf(socket->send("après")), Kind::tooLarge);
    ASSERT_TRUE(peer.waitUntil([](auto const& connections) { return connections.at(0).ended; }));
    EXPECT_EQ(peer.connections().at(0).closeCode, 1009);
}

TEST_F(WebSocketTest, TheEndOfTheConnectionReachesTheWaitingReceive)
{
    struct Case {
        char const* name;
        PeerFrame end;
        Kind kind;
    };
    for (auto const& [name, end, kind] : { Case { "Dropped", PeerFrame::drop(), Kind::transport },
             Case { "ClosedByThePeer", PeerFrame::close(1011), Kind::closed } }) {
        SCOPED_TRACE(name);
        peer.onOpen({ PeerFrame::wait(50ms), end });
        auto socket = open();
        EXPECT_EQ(failureOf(socket->receive()), kind);
    }
}

// A peer that stops reading: the sends fill the connection's buffers, and the one left waiting ends at the idle
// limit, the limit's ping unanswered, instead of waiting for good.
TEST_F(WebSocketTest, ASendToAPeerThatStoppedReadingEndsAtTheIdleLimit)
{
    peer.onText([](std::string const&) { return std::vector { PeerFrame::stall() }; });
    auto socket = WebSocket::open(peer.clientConfiguration(), { peer.url(), {}, {}, 60s, 400ms }, pool);
    syncWait(socket->send("premier"));
    ASSERT_TRUE(peer.waitUntil([](auto const& connections) { return connections.at(0).texts.size() == 1; }));
    auto sending = std::async(std::launch::async, [&socket] {
        auto const piece = std::string(WebSocket::maximumMessageBytes, 'a');
        // Far more than any socket buffer holds: one of these sends waits for the peer.
        for (int sent = 0; sent < 512; ++sent) {
            try {
                syncWait(socket->send(piece));
            } catch (WebSocketError const& error) {
                return std::optional(error.kind());
            }
        }
        return std::optional<Kind>();
    });
    // A hang guard only: the event is the send's failure.
    ASSERT_EQ(sending.wait_for(20s), std::future_status::ready) << "a send waited for good";
    EXPECT_EQ(sending.get(), Kind::timedOut);
}

struct OpeningCase {
    char const* name;
    std::function<void(LoopbackWebSocketPeer&)> script;
    Kind kind;
    // Only the stalled upgrade waits for the limit; a refusal must come however slow the handshake.
    std::chrono::milliseconds limit = 60s;
};

class WebSocketOpening : public WebSocketTest, public testing::WithParamInterface<OpeningCase> { };

TEST_P(WebSocketOpening, FailsWithItsReason)
{
    GetParam().script(peer);
    auto socket = open({}, GetParam().limit);
    EXPECT_EQ(failureOf(socket->connected()), GetParam().kind);
    EXPECT_EQ(failureOf(socket->receive()), GetParam().kind) << "later calls get the same failure";
}

INSTANTIATE_TEST_SUITE_P(WebSocket, WebSocketOpening,
    testing::Values(
        OpeningCase { "UpgradeRefused", [](auto& peer) { peer.refuseUpgrades(403); }, Kind::handshakeRefused },
        OpeningCase { "WrongCredential", [](auto& peer) { peer.requireHeader("Authorization", "Bearer ek_other"); },
            Kind::handshakeRefused },
        OpeningCase { "UpgradeStalled", [](auto& peer) { peer.stallUpgrades(); }, Kind::timedOut, 300ms }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(WebSocketTest, RefusesAPeerCertificateItCannotTrust)
{
    auto const other = test::TestCertificateAuthority::create({ LoopbackWebSocketPeer::host });
    auto configuration = peer.clientConfiguration();
    configuration.extraTrustedCAFile = other.caCertificateFile();
    EXPECT_EQ(failureOf(open(configuration, peer.url())->connected()), Kind::tlsFailure);

    // A trusted certificate that does not name the address's host.
    configuration = peer.clientConfiguration();
    configuration.connectTo
        = { { "elsewhere.orvalin.test", 443, "127.0.0.1", static_cast<std::uint16_t>(peer.port()) } };
    EXPECT_EQ(
        failureOf(open(configuration, "wss://elsewhere.orvalin.test/v1/realtime")->connected()), Kind::tlsFailure);
    EXPECT_TRUE(peer.waitUntil([](auto const& connections) { return connections.size() == 2; }));
    for (auto const& connection : peer.connections()) {
        EXPECT_TRUE(connection.headers.empty()) << "nothing was sent before the certificate was checked";
    }
}

TEST_F(WebSocketTest, OnlyOpensSecureAddresses)
{
    for (auto const* url : { "ws://realtime.orvalin.test/v1", "https://realtime.orvalin.test/v1", "wss://",
             "wss://a:b/", "wss://user@realtime.orvalin.test/" }) {
        SCOPED_TRACE(url);
        try {
            open(url);
            ADD_FAILURE() << "opened";
        } catch (WebSocketError const& error) {
            EXPECT_EQ(error.kind(), Kind::invalidURL);
        }
    }
}

TEST_F(WebSocketTest, TheCredentialReachesNoErrorNorLog)
{
    auto sink = std::make_shared<CapturingLogSink>();
    ScopedLogSink scoped(sink);
    peer.refuseUpgrades(401);
    auto socket = open(peer.url("/v1/realtime?token=ek_secret"));
    try {
        syncWait(socket->connected());
    } catch (WebSocketError const& error) {
        EXPECT_EQ(std::string(error.what()).find("ek_secret"), std::string::npos) << error.what();
    }
    socket.reset();
    for (auto const& message : sink->messages()) {
        EXPECT_EQ(message.find("ek_secret"), std::string::npos) << message;
    }
}

} // namespace
} // namespace lumora::net
