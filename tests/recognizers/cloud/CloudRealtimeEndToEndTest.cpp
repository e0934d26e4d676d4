/*
 * Runs the client's parts together without the recogniser: a signed-in account obtains a grant,
 * the grant's URL and secret open a WebSocket to a loopback peer, and each message received opens
 * the readiness gate or goes to the accumulator. The test's own loop does the dispatching, and
 * syncWait drives the main executor until each step is done. At the end it checks the transcript
 * and that neither secret shows in the captured log.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "account/AccountTestEnvironment.hpp"
#include "platform/log/CapturingLogSink.hpp"
#include "platform/log/ScopedLogSink.hpp"
#include "platform/net/WebSocket.hpp"
#include "platform/text/DateFormats.hpp"
#include "recognizers/cloud/CloudSessionReadinessGate.hpp"
#include "recognizers/cloud/CloudTranscriptionSessionClient.hpp"
#include "recognizers/cloud/RealtimeTranscriptionAccumulator.hpp"
#include "runtime/SyncWait.hpp"
#include "support/LoopbackWebSocketPeer.hpp"

namespace lumora::test {
namespace {

using namespace std::chrono_literals;

std::string event(nlohmann::json fields) { return fields.dump(); }

// A grant from the backend, then the granted socket, mapped to the loopback realtime peer, which only lets in the
// granted secret; its events build the transcript.
TEST(CloudRealtimeEndToEnd, TheGrantedSocketsEventsBuildTheTranscript)
{
    auto sink = std::make_shared<CapturingLogSink>();
    // Installed before the sign-in, so that the log check at the end also covers the account, the
    // grant and the connection.
    ScopedLogSink scoped(sink);
    AccountPeers peers;
    peers.signIn();
    auto const realtimeAuthority = TestCertificateAuthority::create({ LoopbackWebSocketPeer::host });
    LoopbackWebSocketPeer peer(realtimeAuthority);
    peer.requireHeader("Authorization", "Bearer ek_test-secret");
    // The frames hold a repeat of event e1, which must not add its text again, and a binary frame,
    // which must be read like a text one.
    peer.onOpen({ PeerFrame::text(event({ { "type", "transcription_session.created" } })),
        PeerFrame::text(event({ { "type", RealtimeTranscriptionAccumulator::deltaType }, { "item_id", "A" },
            { "event_id", "e1" }, { "delta", "Bonjour" } })),
        PeerFrame::text(event({ { "type", RealtimeTranscriptionAccumulator::deltaType }, { "item_id", "A" },
            { "event_id", "e1" }, { "delta", "Bonjour" } })),
        PeerFrame::binary(event({ { "type", RealtimeTranscriptionAccumulator::deltaType }, { "item_id", "A" },
            { "event_id", "e2" }, { "delta", " a tous" } })),
        PeerFrame::text(event({ { "type", RealtimeTranscriptionAccumulator::completedType }, { "item_id", "A" },
            { "event_id", "e3" }, { "transcript", "Bonjour à tous." } })),
        PeerFrame::text(event({ { "type", RealtimeTranscriptionAccumulator::completedType }, { "item_id", "B" },
            { "event_id", "e4" }, { "transcript", "On commence." } })) });

    ManualClock clock { *text::parseISO8601("2026-05-01T10:00:00Z") };
    MainExecutor main { clock };
    CloudTranscriptionSessionClient const client(peers.environment(), main);
    auto const grant = syncWait(main, client.createSession("fr-FR", { "Orvalin" }, "speech", UUID::random()));
    // The socket below opens whatever URL the grant carries, so this makes sure that it leads to
    // the loopback peer.
    ASSERT_EQ(grant.websocketURL, peer.url());

    auto socket = net::WebSocket::open(
        peer.clientConfiguration(), { grant.websocketURL, "Authorization", "Bearer " + grant.clientSecret }, main);
    CloudSessionReadinessGate gate;
    RealtimeTranscriptionAccumulator accumulator;
    std::string text;
    // One turn for each of the six frames the peer queues on opening; a seventh receive would wait
    // for a message that is not coming.
    for (int i = 0; i < 6; ++i) {
        auto const message = nlohmann::json::parse(syncWait(main, socket->receive()).data);
        auto const type = message.value("type", "");
        if (type == "transcription_session.created") {
            gate.open(clock.uptime());
        } else {
            // An absent field is passed as nullopt, which keeps it distinct from a field that is
            // present but empty.
            text = accumulator.apply(type, message.value("item_id", ""), message.value("event_id", ""),
                message.contains("delta") ? std::optional(message.value("delta", "")) : std::nullopt,
                message.contains("transcript") ? std::optional(message.value("transcript", "")) : std::nullopt);
        }
        // The fourth message is e2: "Bonjour" from e1, nothing from its repeat, then " a tous".
        if (i == 3) {
            EXPECT_EQ(text, "Bonjour a tous") << "the repeated delta counts once";
        }
    }
    EXPECT_TRUE(gate.isOpen);
    // The completed transcript replaces the deltas of item A, hence the accent and the full stop,
    // and item B follows after a space.
    EXPECT_EQ(text, "Bonjour à tous. On commence.");
    // The socket is destroyed before the log is read, so that anything logged as it closes is
    // checked too.
    socket.reset();

    for (auto const& message : sink->messages()) {
        EXPECT_EQ(message.find("ek_test-secret"), std::string::npos) << message;
        EXPECT_EQ(message.find("access-backend-secret"), std::string::npos) << message;
    }
}

} // namespace
} // namespace lumora::test
