#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/net/WebSocketError.hpp"
#include "recognizers/cloud/CloudRecognizerFixture.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
using test::PeerFrame;
using test::RealtimeTranscriptionPeer;
using CloudSocket = test::CloudRecognizerFixture;

TEST_F(CloudSocket, AServiceThatStaysSilentGetsItsFirstAudioOneAndAHalfSecondsAfterConnecting)
{
    peer.stayUnready();
    start();
    speak(3);
    ASSERT_TRUE(runUntil([&] { return recognizer.hasSocket(); }));
    ASSERT_TRUE(peer.socketPeer().waitUntil([](auto const& connections) { return !connections.empty(); }));
    advanceUntil([&] { return recognizer.readinessGate().isOpen; }, 1490ms);
    EXPECT_FALSE(recognizer.readinessGate().isOpen);
    // The client sends nothing but audio before the gate opens, so no later message can show that none went early.
    settle();
    EXPECT_EQ(appendsReceived(), 0u) << "audio waits for the gate";
    ASSERT_TRUE(advanceUntil([&] { return recognizer.readinessGate().isOpen; }, 20ms));
    ASSERT_TRUE(runUntil([&] { return appendsReceived() == 3; }));
    EXPECT_EQ(logged("asr:gate-fallback-connect"), 1u);
    EXPECT_EQ(logged("asr:gate-ack"), 0u);
}

TEST_F(CloudSocket, TheServicesAcknowledgementOpensTheGateOnceAndAnyMessageShape)
{
    // A binary readiness event counts as its text; a later "session.updated" changes nothing. The delta after it
    // shows when the client has read it.
    peer.socketPeer().onOpen({ PeerFrame::binary(RealtimeTranscriptionPeer::event("session.created", {})),
        PeerFrame::text(RealtimeTranscriptionPeer::event("session.updated", {})),
        PeerFrame::text(RealtimeTranscriptionPeer::event(
            "conversation.item.input_audio_transcription.delta", { { "item_id", "A" }, { "delta", "Bonjour" } })) });
    startReady();
    auto const openedAt = recognizer.readinessGate().openedAt;
    speak(2);
    main.advance(CloudSpeechRecognizer::pumpPeriod);
    ASSERT_TRUE(runUntil([&] { return appendsReceived() == 2 && !recognizer.accumulator().itemOrder.empty(); }));
    EXPECT_EQ(logged("asr:gate-ack"), 1u);
    EXPECT_EQ(recognizer.readinessGate().openedAt, openedAt);
    main.advance(2s);
    EXPECT_EQ(logged("asr:gate-fallback-connect"), 0u);
}

TEST_F(CloudSocket, MalformedAndTypelessEventsAreIgnored)
{
    peer.socketPeer().onOpen({ PeerFrame::text("{pas du json"), PeerFrame::text("[1,2]"), PeerFrame::text("{}"),
        PeerFrame::text(R"({"type":7})"), PeerFrame::text(R"({"type":"inconnu"})"),
        PeerFrame::text(R"({"type":"conversation.item.input_audio_transcription.delta","delta":"sans item"})"),
        PeerFrame::text(RealtimeTranscriptionPeer::event("transcription_session.created", {})) });
    // The readiness event comes last: once the gate is open, every frame before it has been read.
    auto const id = startReady();
    EXPECT_EQ(recognizer.activeID(), id);
    EXPECT_TRUE(texts.empty());
    EXPECT_TRUE(recognizer.accumulator().itemOrder.empty());
}

struct ErrorCase {
    char const* name;
    std::string event;
    std::optional<CloudSpeechRecognitionError::Kind> kind; // none: the session goes on
};

class CloudSocketErrors : public test::CloudRecognizerFixture, public testing::WithParamInterface<ErrorCase> { };

TEST_P(CloudSocketErrors, EndTheSessionByTheirCode)
{
    // A delta after the error shows that the client read the error and went on.
    peer.socketPeer().onOpen(
        { PeerFrame::text(RealtimeTranscriptionPeer::event("session.created", {})), PeerFrame::text(GetParam().event),
            PeerFrame::text(RealtimeTranscriptionPeer::event("conversation.item.input_audio_transcription.delta",
                { { "item_id", "A" }, { "delta", "Bonjour" } })) });
    auto const id = start();
    ASSERT_TRUE(runUntil([&] { return !outcomes.empty() || !recognizer.accumulator().itemOrder.empty(); }));
    if (!GetParam().kind) {
        EXPECT_EQ(recognizer.activeID(), id);
        EXPECT_TRUE(outcomes.empty());
        return;
    }
    // Whatever the connection's end brings the client comes after the peer sees it end.
    ASSERT_TRUE(peerSawEnd());
    main.runUntilIdle();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(kindOf(outcomes[0]), GetParam().kind);
    EXPECT_EQ(releases, 1);
}

INSTANTIATE_TEST_SUITE_P(Codes, CloudSocketErrors,
    testing::Values(
        ErrorCase { "NoErrorObject", R"({"type":"error"})", CloudSpeechRecognitionError::Kind::serviceError },
        ErrorCase { "KeyInTheCode", R"({"type":"error","error":{"code":"invalid_api_key"}})",
            CloudSpeechRecognitionError::Kind::unauthenticated },
        ErrorCase { "TokenInTheCode", R"({"type":"error","error":{"code":"expired_token"}})",
            CloudSpeechRecognitionError::Kind::unauthenticated },
        ErrorCase { "CapitalsOnly", R"({"type":"error","error":{"code":"AUTH_TOKEN_KEY"}})",
            CloudSpeechRecognitionError::Kind::serviceError },
        ErrorCase { "OnlyATypeOfAuth", R"({"type":"error","error":{"type":"authentication_error"}})",
            CloudSpeechRecognitionError::Kind::unauthenticated },
        ErrorCase { "ServerError", R"({"type":"error","error":{"code":"server_error"}})",
            CloudSpeechRecognitionError::Kind::serviceError },
        ErrorCase { "AStrayEmptyCommitWithoutACommit",
            R"({"type":"error","error":{"code":"input_audio_buffer_commit_empty"}})", std::nullopt }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(CloudSocket, ABrokenConnectionIsReopenedWithTheSameGrantAndItsUnacknowledgedAudioSentAgain)
{
    // The service answers nothing to the first two appends, so they stay in flight when the third breaks it.
    peer.dropAfterAppends(0, 3);
    startReady();
    speak(3);
    main.advance(CloudSpeechRecognizer::pumpPeriod);
    ASSERT_TRUE(runUntil([&] { return appendsReceived(0) == 3 && recognizer.reconnectAttempts() == 1; }));
    // The broken socket is let go at once and a new one opened only on the main executor, as the clock moves.
    main.advance(249ms);
    EXPECT_FALSE(recognizer.hasSocket()) << "not before 250 ms";
    main.advance(1ms);
    ASSERT_TRUE(runUntil([&] { return appendsReceived(1) == 3; }));
    EXPECT_EQ(peer.socketPeer().connections().size(), 2u);
    EXPECT_EQ(peer.socketPeer().connections().at(1).header("Authorization"), "Bearer ek_test-secret");
    EXPECT_TRUE(outcomes.empty());
    EXPECT_EQ(grantRequests.size(), 1u) << "no new grant";
}

TEST_F(CloudSocket, ThirdBreakWithOneGrantEndsTheDictationWithItsOwnError)
{
    for (std::size_t connection = 0; connection < 3; ++connection) {
        peer.dropAfterAppends(connection, 1);
    }
    startReady();
    speak(1);
    main.advance(CloudSpeechRecognizer::pumpPeriod);
    ASSERT_TRUE(runUntil([&] { return recognizer.reconnectAttempts() == 1; }));
    // The broken socket is let go at once and a new one opened only on the main executor, as the clock moves.
    main.advance(249ms);
    EXPECT_FALSE(recognizer.hasSocket()) << "the first reconnection waits 250 ms";
    main.advance(1ms);
    ASSERT_TRUE(runUntil([&] { return recognizer.reconnectAttempts() == 2; }));
    main.advance(499ms);
    EXPECT_FALSE(recognizer.hasSocket()) << "the second waits 500 ms";
    EXPECT_EQ(peer.socketPeer().connections().size(), 2u);
    main.advance(1ms);
    ASSERT_TRUE(runUntil([&] { return !outcomes.empty(); }));
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(kindOf(outcomes[0]), ErrorKind::connectionLost) << "told in the recogniser's words";
    EXPECT_EQ(
        logged("Cloud connection failed: transport (wss://realtime.orvalin.test/v1/realtime): stream truncated"), 1u)
        << "the socket's own in the log";
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(peer.socketPeer().connections().size(), 3u);
    EXPECT_EQ(grantRequests.size(), 1u);
}

TEST_F(CloudSocket, AnOverflowedQueueEndsTheSessionWithinOnePumpPeriod)
{
    peer.stayUnready();
    start();
    ASSERT_TRUE(runUntil([&] { return recognizer.hasSocket(); }));
    // 60 s of audio waits while the service stays silent; a little more overflows.
    speak(3'001);
    ASSERT_TRUE(advanceUntil([&] { return !outcomes.empty(); }, CloudSpeechRecognizer::pumpPeriod, 10ms));
    EXPECT_EQ(kindOf(outcomes.at(0)), ErrorKind::audioBufferOverflow);
}

} // namespace
} // namespace lumora
