#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/crypto/Base64.hpp"
#include "platform/net/WebSocket.hpp"
#include "recognizers/cloud/CloudSpeechRecognitionError.hpp"
#include "recognizers/cloud/CloudSpeechRecognizer.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/SyncWait.hpp"
#include "runtime/ThreadPool.hpp"
#include "support/LoopbackWebSocketPeer.hpp"

namespace lumora {
namespace {

using CloudErrorKind = CloudSpeechRecognitionError::Kind;

// A scripted cloud recogniser on a main executor driven by hand, counting what reaches its handlers.
class CloudSessionEnd : public testing::Test {
protected:
    CloudSessionEnd() { recognizer.scriptSessions(); }

    CloudSpeechRecognizer::SessionID startSession()
    {
        recognizer.start(
            "fr-FR", { "Orvalin" }, [this](std::string const& text) { texts.push_back(text); },
            [this](RecognitionOutcome outcome) { outcomes.push_back(std::move(outcome)); });
        return *recognizer.activeID();
    }

    static RecognitionOutcome failure(CloudErrorKind kind)
    {
        return RecognitionOutcome::failure(std::make_exception_ptr(CloudSpeechRecognitionError(kind)));
    }

    static CloudErrorKind kindOf(RecognitionOutcome const& outcome)
    {
        try {
            std::rethrow_exception(outcome.error);
        } catch (CloudSpeechRecognitionError const& error) {
            return error.kind();
        }
    }

    ManualClock clock;
    MainExecutor main { clock };
    int releases = 0;
    CloudSpeechRecognizer recognizer { &main, [this] { ++releases; } };
    std::vector<std::string> texts;
    std::vector<RecognitionOutcome> outcomes;
};

TEST_F(CloudSessionEnd, DeliversTheOutcomeOnceWhenEndedTwice)
{
    auto const id = startSession();
    recognizer.finishSession(id, failure(CloudErrorKind::audioBufferOverflow), true, true);
    recognizer.finishSession(id, RecognitionOutcome::success(), true, true);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(kindOf(outcomes[0]), CloudErrorKind::audioBufferOverflow);
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(recognizer.activeID(), std::nullopt);
}

TEST_F(CloudSessionEnd, AStaleIDLeavesTheNextSessionAlone)
{
    auto const first = startSession();
    recognizer.finishSession(first, RecognitionOutcome::success(), false, false);
    auto const second = startSession();
    ASSERT_NE(first, second);
    recognizer.finishSession(first, failure(CloudErrorKind::unavailable), true, true);
    EXPECT_EQ(recognizer.activeID(), second);
    EXPECT_TRUE(outcomes.empty());
    EXPECT_EQ(releases, 0);
    recognizer.stop();
    ASSERT_EQ(outcomes.size(), 1u) << "the second session still has its end handler";
    EXPECT_TRUE(outcomes[0].succeeded());
}

TEST_F(CloudSessionEnd, CancelReleasesTheCaptureWithoutAnOutcome)
{
    recognizer.cancel();
    EXPECT_EQ(releases, 0) << "nothing to cancel";
    startSession();
    recognizer.cancel();
    EXPECT_EQ(releases, 1);
    EXPECT_TRUE(outcomes.empty());
    EXPECT_EQ(recognizer.activeID(), std::nullopt);
}

TEST_F(CloudSessionEnd, CancelClosesTheSocketNormally)
{
    auto const authority = test::TestCertificateAuthority::create({ test::LoopbackWebSocketPeer::host });
    test::LoopbackWebSocketPeer peer(authority);
    ThreadPool pool(1);
    startSession();
    auto socket
        = net::WebSocket::open(peer.clientConfiguration(), { peer.url(), {}, {}, std::chrono::seconds(60) }, pool);
    syncWait(socket->connected());
    recognizer.adoptScriptedSocket(std::move(socket));
    recognizer.cancel();
    EXPECT_FALSE(recognizer.hasSocket());
    EXPECT_EQ(releases, 1);
    ASSERT_TRUE(peer.waitUntil([](auto const& connections) { return connections.at(0).ended; }));
    EXPECT_EQ(peer.connections().at(0).closeCode, 1000);
}

TEST_F(CloudSessionEnd, TheHandOverKeepsTheCaptureRunningAndSaysNothing)
{
    auto const id = startSession();
    recognizer.endSession(id);
    EXPECT_EQ(recognizer.activeID(), std::nullopt);
    EXPECT_EQ(releases, 0);
    EXPECT_TRUE(outcomes.empty());
    recognizer.stop();
    EXPECT_TRUE(outcomes.empty()) << "the handlers went with the session";
}

TEST_F(CloudSessionEnd, StartAndEndResumeEveryWaiterInOrder)
{
    std::vector<int> resumed;
    recognizer.addReadinessWaiter([&] { resumed.push_back(1); });
    auto const id = startSession();
    EXPECT_EQ(resumed, std::vector<int> { 1 });
    recognizer.addReadinessWaiter([&] { resumed.push_back(2); });
    recognizer.addReadinessWaiter([&] { resumed.push_back(3); });
    recognizer.finishSession(id, RecognitionOutcome::success(), true, false);
    EXPECT_EQ(resumed, (std::vector<int> { 1, 2, 3 }));
    recognizer.resumeReadinessWaiters();
    EXPECT_EQ(resumed.size(), 3u) << "each waiter is resumed once";
}

TEST_F(CloudSessionEnd, OnlyTheMainActorStartsStopsAndCancels)
{
    std::thread other([&] {
        EXPECT_THROW(startSession(), std::logic_error);
        EXPECT_THROW(recognizer.cancel(), std::logic_error);
    });
    other.join();
}

std::vector<std::uint8_t> recognizerPCM(std::vector<std::int16_t> const& samples)
{
    std::vector<std::uint8_t> bytes;
    for (auto const sample : samples) {
        bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(sample) & 0xff));
        bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(sample) >> 8));
    }
    return bytes;
}

TEST_F(CloudSessionEnd, QueuesTheRaisedAudioOfEach24kHzFrameAndMetersItAsCaptured)
{
    DictationAudioFrame without16kOnly;
    without16kOnly.pcm16k = recognizerPCM({ 1000, -1000 });
    recognizer.append(without16kOnly);
    EXPECT_EQ(recognizer.audioSignalMeter().snapshot().sampleCount, 0);
    EXPECT_EQ(recognizer.audioQueue().nextChunk(), std::nullopt);

    DictationAudioFrame frame;
    frame.pcm16k = recognizerPCM({ 1 });
    frame.pcm24k = recognizerPCM({ 1000, -1000, 250 });
    recognizer.append(frame);
    EXPECT_EQ(recognizer.audioSignalMeter().snapshot().peak, 1000) << "metered before the gain";
    auto const chunk = recognizer.audioQueue().nextChunk();
    ASSERT_TRUE(chunk);
    auto const decoded = crypto::Base64::decode(*chunk);
    EXPECT_EQ(std::vector<std::uint8_t>(decoded.begin(), decoded.end()), recognizerPCM({ 4000, -4000, 1000 }))
        << "a gain of at most 4";

    startSession();
    EXPECT_EQ(recognizer.audioQueue().nextChunk(), std::nullopt) << "a start drops audio of no session";
    EXPECT_EQ(recognizer.audioSignalMeter().snapshot().sampleCount, 0);
}

} // namespace
} // namespace lumora
