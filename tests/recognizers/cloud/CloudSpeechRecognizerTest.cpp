/*
 * Checks how a dictation session starts, ends and takes in audio. A start returns at once; a task
 * on the main executor then asks for the grant, retries some failures, and opens the socket with
 * the secret it was given. Ending goes through the session's id, so that the outcome and the
 * release of the capture happen once and a late call for an older session changes nothing. Tests
 * script the grant before starting and read the handlers' results, the peer's connections and the
 * log.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/crypto/Base64.hpp"
#include "recognizers/cloud/CloudRecognizerFixture.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
using CloudSessionEnd = test::CloudRecognizerFixture;
using CloudSessionStart = test::CloudRecognizerFixture;

// The first ending wins: the overflow failure is delivered, and the success that follows finds no
// active session.
TEST_F(CloudSessionEnd, DeliversTheOutcomeOnceWhenEndedTwice)
{
    auto const id = startReady();
    recognizer.finishSession(id,
        RecognitionOutcome::failure(
            std::make_exception_ptr(CloudSpeechRecognitionError(ErrorKind::audioBufferOverflow))),
        true, true);
    recognizer.finishSession(id, RecognitionOutcome::success(), true, true);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(kindOf(outcomes[0]), ErrorKind::audioBufferOverflow);
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(recognizer.activeID(), std::nullopt);
    EXPECT_FALSE(recognizer.hasSocket());
}

TEST_F(CloudSessionEnd, AStaleIDLeavesTheNextSessionAlone)
{
    auto const first = start();
    // With both flags false the session ends without an outcome and without a release, so both
    // counts are still zero when the second session begins.
    recognizer.finishSession(first, RecognitionOutcome::success(), false, false);
    auto const second = startReady();
    ASSERT_NE(first, second);
    // Both flags are true here, so an accepted stale id would show as an outcome, a release or a
    // closed socket.
    recognizer.finishSession(first, RecognitionOutcome::success(), true, true);
    EXPECT_EQ(recognizer.activeID(), second);
    EXPECT_TRUE(outcomes.empty());
    EXPECT_EQ(releases, 0);
    EXPECT_TRUE(recognizer.hasSocket());
}

TEST_F(CloudSessionEnd, CancelClosesTheSocketNormallyAndReleasesTheCaptureWithoutAnOutcome)
{
    recognizer.cancel();
    EXPECT_EQ(releases, 0) << "nothing to cancel";
    startReady();
    recognizer.cancel();
    EXPECT_FALSE(recognizer.hasSocket());
    EXPECT_EQ(releases, 1);
    EXPECT_TRUE(outcomes.empty());
    ASSERT_TRUE(peer.socketPeer().waitUntil([](auto const& connections) { return connections.at(0).ended; }));
    // Close code 1000 is the normal closure; a rollover closes its old socket with 1001 instead.
    EXPECT_EQ(peer.socketPeer().connections().at(0).closeCode, 1000);
}

TEST_F(CloudSessionEnd, TheHandOverKeepsTheCaptureRunningAndSaysNothing)
{
    auto const id = startReady();
    recognizer.endSession(id);
    EXPECT_EQ(recognizer.activeID(), std::nullopt);
    EXPECT_EQ(releases, 0);
    recognizer.stop();
    // The fixture gives a stop 25 s to end, so 30 s would bring out an outcome from any stop still
    // under way.
    main.advance(30s);
    EXPECT_TRUE(outcomes.empty()) << "the handlers went with the session";
}

// A refusal is a `std::logic_error` thrown to the caller. It has to be caught inside the thread,
// because an exception leaving a thread's function ends the process.
TEST_F(CloudSessionEnd, OnlyTheMainActorStartsStopsAndCancels)
{
    std::thread other([&] {
        EXPECT_THROW(start(), std::logic_error);
        EXPECT_THROW(recognizer.stop(), std::logic_error);
        EXPECT_THROW(recognizer.cancel(), std::logic_error);
    });
    other.join();
}

// Samples become 16-bit little-endian bytes, low byte first: 1000 is 0x03E8 and gives E8 03, -1000
// is 0xFC18 and gives 18 FC. Going through the unsigned type keeps the shift free of sign bits.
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
    // A frame with 16 kHz audio alone is ignored: it is neither metered nor queued.
    DictationAudioFrame without24k;
    without24k.pcm16k = recognizerPCM({ 1000, -1000 });
    recognizer.append(without24k);
    EXPECT_EQ(recognizer.audioSignalMeter().snapshot().sampleCount, 0);
    EXPECT_EQ(recognizer.audioQueue().nextChunk(), std::nullopt);

    DictationAudioFrame frame;
    frame.pcm16k = recognizerPCM({ 1 });
    frame.pcm24k = recognizerPCM({ 1000, -1000, 250 });
    recognizer.append(frame);
    EXPECT_EQ(recognizer.audioSignalMeter().snapshot().peak, 1000) << "metered before the gain";
    auto const chunk = recognizer.audioQueue().nextChunk();
    ASSERT_TRUE(chunk);
    auto const decoded = crypto::Base64::decode(chunk->audio);
    // One gain applies to the whole frame: 1000 becomes 4000 and 250 becomes 1000, both four times
    // the captured value, while the meter still shows 1000.
    EXPECT_EQ(std::vector<std::uint8_t>(decoded.begin(), decoded.end()), recognizerPCM({ 4000, -4000, 1000 }))
        << "a gain of at most 4";

    start();
    EXPECT_EQ(recognizer.audioQueue().nextChunk(), std::nullopt) << "a start drops audio of no session";
    EXPECT_EQ(recognizer.audioSignalMeter().snapshot().sampleCount, 0);
}

// The refusal is thrown to the caller and not delivered as an outcome, because the handlers in
// place belong to the running session. No second grant is asked either.
TEST_F(CloudSessionStart, StartWhileActiveIsRefusedAndLeavesTheSessionAlone)
{
    auto const id = startReady();
    try {
        start();
        FAIL() << "a second start went through";
    } catch (CloudSpeechRecognitionError const& error) {
        EXPECT_EQ(error.kind(), ErrorKind::unavailable);
    }
    EXPECT_EQ(recognizer.activeID(), id);
    EXPECT_TRUE(recognizer.hasSocket());
    EXPECT_EQ(grantRequests.size(), 1u);
}

TEST_F(CloudSessionStart, ReturnsBeforeAskingAndConnectsWithTheGrantsSecret)
{
    // The profile goes out with the grant request, so it is set before the start.
    recognizer.audioProfile = "singing";
    start();
    EXPECT_TRUE(grantRequests.empty()) << "the grant is asked in a task";
    ASSERT_TRUE(runUntil([&] { return recognizer.readinessGate().isOpen; }));
    ASSERT_EQ(grantRequests.size(), 1u);
    EXPECT_EQ(grantRequests[0].locale, "fr-FR");
    EXPECT_EQ(grantRequests[0].vocabulary, std::vector<std::string> { "Orvalin" });
    EXPECT_EQ(grantRequests[0].profile, "singing");
    auto const connection = peer.socketPeer().connections().at(0);
    EXPECT_EQ(connection.target, "/v1/realtime");
    EXPECT_EQ(connection.header("Authorization"), "Bearer ek_test-secret");
    EXPECT_EQ(logged("asr:cloud-connect"), 1u);
    // The secret authorises the connection and must not reach any log message.
    for (auto const& message : sink->messages()) {
        EXPECT_EQ(message.find("ek_test-secret"), std::string::npos) << message;
    }
}

TEST_F(CloudSessionStart, ARefusedGrantIsAskedOnceLoggedOnceAndEndsTheSession)
{
    grantAnswers = { refusal(ErrorKind::unauthenticated) };
    start();
    ASSERT_TRUE(runUntil([&] { return !outcomes.empty(); }));
    // The retries of an unavailable grant come after 250 and 500 ms, 750 ms in all, so 2 s is
    // enough for a wrongly scheduled one to show.
    main.advance(2s);
    EXPECT_EQ(grantRequests.size(), 1u);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(kindOf(outcomes[0]), ErrorKind::unauthenticated);
    EXPECT_EQ(releases, 1);
    auto const records = sink->records();
    EXPECT_EQ(std::count_if(records.begin(), records.end(),
                  [](auto const& record) {
                      return record.category == "CloudSpeech" && record.message.starts_with("Cloud session failed: ");
                  }),
        1);
}

// `outcome` is compared only when the last attempt fails. None then means that the delivered error
// is not a `CloudSpeechRecognitionError`, as with a transport error passed on as it was thrown.
struct RetryCase {
    char const* name;
    std::vector<bool> transport; // per failed attempt: a transport error, else `unavailable`
    bool succeedsAtLast;
    std::optional<CloudSpeechRecognitionError::Kind> outcome;
};

class CloudSessionGrantRetry : public test::CloudRecognizerFixture, public testing::WithParamInterface<RetryCase> { };

// Only the failures are scripted. Once they are used up the fixture answers with a plain grant, so
// a row of two failures succeeds at the third request, and a row of three runs out of attempts.
// The key stays the same because the three requests ask for one and the same grant.
TEST_P(CloudSessionGrantRetry, RetriesAfter250And500MillisecondsWithOneKey)
{
    auto const& row = GetParam();
    for (bool const transport : row.transport) {
        grantAnswers.push_back(transport
                ? GrantAnswer { std::nullopt, std::make_exception_ptr(std::runtime_error("connexion perdue")), {} }
                : refusal(ErrorKind::unavailable));
    }
    start();
    advanceUntil([&] { return !outcomes.empty() || recognizer.hasSocket(); }, 2s);
    ASSERT_EQ(grantRequests.size(), 3u);
    EXPECT_EQ(grantRequests[1].at - grantRequests[0].at, 250ms);
    EXPECT_EQ(grantRequests[2].at - grantRequests[1].at, 500ms);
    EXPECT_EQ(grantRequests[0].key, grantRequests[1].key);
    EXPECT_EQ(grantRequests[0].key, grantRequests[2].key);
    if (row.succeedsAtLast) {
        EXPECT_TRUE(recognizer.hasSocket());
        EXPECT_TRUE(outcomes.empty());
    } else {
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(kindOf(outcomes[0]), row.outcome);
    }
}

// The last error decides what is delivered: two `unavailable` and then a transport error end with
// the transport error, which has no kind.
INSTANTIATE_TEST_SUITE_P(Grants, CloudSessionGrantRetry,
    testing::Values(RetryCase { "TwoUnavailableThenAGrant", { false, false }, true, std::nullopt },
        RetryCase { "TwoTransportErrorsThenAGrant", { true, true }, true, std::nullopt },
        RetryCase {
            "ThreeUnavailable", { false, false, false }, false, CloudSpeechRecognitionError::Kind::unavailable },
        RetryCase { "ATransportErrorLast", { false, false, true }, false, std::nullopt }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(CloudSessionStart, ACancelDuringTheGrantDeliversNothingAndOpensNoSocket)
{
    // The grant would arrive 1 s after it is asked. The cancel comes at 500 ms, and the next
    // advance takes the clock to 1.5 s, past that moment.
    grantAnswers = { GrantAnswer { grantFor(), nullptr, 1s } };
    start();
    main.advance(500ms);
    recognizer.cancel();
    // A socket would be opened on the main executor as the grant arrives, so its absence shows at once.
    main.advance(1s);
    EXPECT_FALSE(recognizer.hasSocket());
    EXPECT_EQ(logged("asr:cloud-connect"), 0u);
    EXPECT_TRUE(peer.socketPeer().connections().empty());
    EXPECT_TRUE(outcomes.empty());
}

} // namespace
} // namespace lumora
