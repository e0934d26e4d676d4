#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "recognizers/cloud/CloudRecognizerFixture.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
using test::PeerFrame;
using test::RealtimeTranscriptionPeer;
using CloudStop = test::CloudRecognizerFixture;

TEST_F(CloudStop, SendsTheLastAudioACommitAndItsFenceThenEndsOnTheServicesAnswer)
{
    peer.transcribeAs([](std::size_t, std::size_t) { return "Bonjour à tous."; });
    startReady();
    speak(50);
    recognizer.stop();
    EXPECT_EQ(releases, 1) << "the microphone goes first";
    ASSERT_TRUE(runUntil([&] { return !outcomes.empty(); }));
    EXPECT_TRUE(outcomes[0].succeeded());
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), "Bonjour à tous.");
    EXPECT_EQ(appendsReceived(), 50u);
    EXPECT_EQ(commitsReceived(), 2u) << "a commit and its fence";
    auto const ids = peer.commitIDs();
    ASSERT_EQ(ids.size(), 2u);
    std::regex const uuid("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
    EXPECT_TRUE(ids[0].starts_with("orvalin_commit_") && std::regex_match(ids[0].substr(15), uuid)) << ids[0];
    EXPECT_TRUE(ids[1].starts_with("orvalin_commit_fence_") && std::regex_match(ids[1].substr(21), uuid)) << ids[1];
    EXPECT_EQ(logged("Captured cloud audio: samples=24000 rms=3000.000000 peak=3000"), 1u);
    EXPECT_FALSE(recognizer.hasSocket());
}

TEST_F(CloudStop, StopWithoutASessionOrTwiceDoesNothingMore)
{
    recognizer.stop();
    EXPECT_EQ(releases, 0);
    startReady();
    speak(10);
    recognizer.stop();
    recognizer.stop();
    ASSERT_TRUE(runUntil([&] { return !outcomes.empty(); }));
    // The end closes the connection after anything sent on it.
    ASSERT_TRUE(peerSawEnd());
    main.runUntilIdle();
    EXPECT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(commitsReceived(), 2u);
    auto const records = sink->records();
    EXPECT_EQ(std::count_if(records.begin(), records.end(),
                  [](auto const& record) { return record.message.starts_with("Captured cloud audio:"); }),
        1);
}

TEST_F(CloudStop, AnOverflowedQueueEndsAtOnceWithoutACommit)
{
    peer.stayUnready();
    start();
    ASSERT_TRUE(runUntil([&] { return recognizer.hasSocket(); }));
    ASSERT_TRUE(peer.socketPeer().waitUntil([](auto const& connections) { return !connections.empty(); }));
    speak(3'001);
    recognizer.stop();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(kindOf(outcomes[0]), ErrorKind::audioBufferOverflow);
    // The end closes the connection after anything sent on it.
    ASSERT_TRUE(peerSawEnd());
    EXPECT_EQ(commitsReceived(), 0u);
}

TEST_F(CloudStop, NothingSentEndsWithSuccessWithoutACommit)
{
    startReady();
    recognizer.stop();
    ASSERT_TRUE(runUntil([&] { return !outcomes.empty(); }));
    EXPECT_TRUE(outcomes[0].succeeded());
    EXPECT_EQ(commitsReceived(), 0u);
}

struct SilenceCase {
    char const* name;
    int trailingSamples;
    std::size_t commits;
};

class CloudStopSilence : public test::CloudRecognizerFixture, public testing::WithParamInterface<SilenceCase> { };

TEST_P(CloudStopSilence, TrailingSilenceOfOnePointTwoSecondsSendsNoCommit)
{
    startReady();
    speak(10);
    for (int left = GetParam().trailingSamples; left > 0; left -= 480) {
        speakFrame(std::min(left, 480), 0, 0);
    }
    recognizer.stop();
    ASSERT_TRUE(runUntil([&] { return appendsReceived() > 10; }));
    ASSERT_TRUE(advanceUntil([&] { return !outcomes.empty(); }, 30s, 100ms));
    // The end closes the connection after anything sent on it.
    ASSERT_TRUE(peerSawEnd());
    EXPECT_EQ(commitsReceived(), GetParam().commits);
}

INSTANTIATE_TEST_SUITE_P(Trailing, CloudStopSilence,
    testing::Values(SilenceCase { "Exactly1Point2Seconds", 28'800, 0 }, SilenceCase { "1Point19Seconds", 28'560, 2 }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(CloudStop, AnUnacknowledgedCommitExpiresOnceAfterThreeSeconds)
{
    peer.ignoreFences();
    startReady();
    speak(20);
    recognizer.stop();
    ASSERT_TRUE(runUntil([&] { return commitsReceived() == 2 && recognizer.accumulator().allItemsCompleted(); }));
    EXPECT_TRUE(outcomes.empty()) << "the fence holds the end";
    advanceUntil([&] { return !outcomes.empty(); }, 2900ms, 100ms);
    EXPECT_TRUE(outcomes.empty());
    ASSERT_TRUE(advanceUntil([&] { return !outcomes.empty(); }, 200ms, 100ms));
    EXPECT_TRUE(outcomes[0].succeeded());
    EXPECT_EQ(logged("Cloud commit barrier expired without its acknowledgement"), 1u);
}

struct SilentServiceCase {
    char const* name;
    int frames;
    std::int16_t value;
    std::int16_t peak;
    std::chrono::milliseconds endsAfter;
    std::optional<CloudSpeechRecognitionError::Kind> outcome;
    std::size_t commits; // none after trailing silence
    // Reconnections send the unanswered audio again, awaited send by send while the clock moves: `endsAfter` is
    // then only the bound.
    bool reconnects = false;
};

class CloudStopSilentService : public test::CloudRecognizerFixture,
                               public testing::WithParamInterface<SilentServiceCase> { };

TEST_P(CloudStopSilentService, TheWatchdogEndsTheWait)
{
    auto const& row = GetParam();
    peer.answerCommitsWith([](std::string const&) { return std::vector<PeerFrame> {}; });
    peer.ignoreFences();
    startReady();
    for (int i = 0; i < row.frames; ++i) {
        speakFrame(480, row.value, row.peak);
    }
    recognizer.stop();
    ASSERT_TRUE(runUntil([&] { return appendsReceived() == static_cast<std::size_t>(row.frames); }));
    // The wait is timed from the last audio, or the commit and its fence, going out.
    ASSERT_TRUE(runUntil([&] { return commitsReceived() == row.commits; }));
    auto const stoppedAt = clock.uptime();
    ASSERT_TRUE(advanceUntil([&] { return !outcomes.empty(); }, 30s, 100ms));
    auto const waited = clock.uptime() - stoppedAt;
    if (!row.reconnects) {
        EXPECT_GE(waited, row.endsAfter);
    }
    EXPECT_LE(waited, row.endsAfter + 200ms);
    if (row.outcome) {
        EXPECT_EQ(kindOf(outcomes[0]), row.outcome);
    } else {
        EXPECT_TRUE(outcomes[0].succeeded());
    }
}

INSTANTIATE_TEST_SUITE_P(NoReply, CloudStopSilentService,
    testing::Values(SilentServiceCase { "OneSecondQuiet", 50, 0, 0, 5000ms, std::nullopt, 2 },
        // Not "no speech": the service never said so. Two reconnections send the audio and the commit again.
        SilentServiceCase { "ThreeSecondsAudibleAtPeak65", 150, 0, 65, 25000ms,
            CloudSpeechRecognitionError::Kind::serviceUnresponsive, 2, true },
        SilentServiceCase { "ThreeSecondsAtPeak64", 150, 0, 64, 5000ms, std::nullopt, 0 }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(CloudStop, AStopDuringTheGrantWaitsForTheSocketThenFinishes)
{
    grantAnswers = { GrantAnswer { grantFor(), nullptr, 2s } };
    start();
    speak(10);
    recognizer.stop();
    EXPECT_EQ(releases, 1);
    advanceUntil([&] { return recognizer.hasSocket(); }, 2s, 50ms);
    ASSERT_TRUE(runUntil([&] { return !outcomes.empty(); }));
    EXPECT_TRUE(outcomes[0].succeeded());
    EXPECT_EQ(appendsReceived(), 10u);
    EXPECT_EQ(texts.back(), "Mot mot mot mot mot mot mot mot mot mot.");
}

TEST_F(CloudStop, AGrantFailureDuringTheSocketWaitIsTheOutcome)
{
    grantAnswers = { GrantAnswer {
        std::nullopt, std::make_exception_ptr(CloudSpeechRecognitionError(ErrorKind::consentRequired)), 1s } };
    start();
    speak(10);
    recognizer.stop();
    ASSERT_TRUE(advanceUntil([&] { return !outcomes.empty(); }, 2s, 50ms));
    main.advance(25s);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(kindOf(outcomes[0]), ErrorKind::consentRequired);
}

TEST_F(CloudStop, ACancelDuringTheReadinessWaitDeliversNothing)
{
    peer.stayUnready();
    start();
    ASSERT_TRUE(runUntil([&] { return recognizer.hasSocket(); }));
    ASSERT_TRUE(peer.socketPeer().waitUntil([](auto const& connections) { return !connections.empty(); }));
    speak(10);
    recognizer.stop();
    // The stop goes as far as the readiness wait on the main executor alone: the silent service sends nothing.
    main.runUntilIdle();
    recognizer.cancel();
    main.advance(30s);
    EXPECT_TRUE(outcomes.empty());
    // The cancel closes the connection after anything sent on it.
    ASSERT_TRUE(peerSawEnd());
    EXPECT_EQ(appendsReceived(), 0u);
}

TEST_F(CloudStop, WithAllItemsDoneAndNoCommitTheSessionEndsThreeQuartersOfASecondAfterTheLastCompletion)
{
    // The item's delta answers the first append; its completion comes late, after the last append, while stopping.
    peer.answerAppend(0, 1,
        { PeerFrame::text(RealtimeTranscriptionPeer::event(
            "conversation.item.input_audio_transcription.delta", { { "item_id", "A" }, { "delta", "Bonjour" } })) });
    peer.answerAppend(0, 71,
        { PeerFrame::wait(200ms),
            PeerFrame::text(RealtimeTranscriptionPeer::event("conversation.item.input_audio_transcription.completed",
                { { "item_id", "A" }, { "transcript", "Bonjour." } })) });
    startReady();
    speak(10);
    for (int i = 0; i < 61; ++i) {
        speakFrame(480, 0, 0); // 1.22 s of silence: no commit
    }
    recognizer.stop();
    ASSERT_TRUE(runUntil([&] { return recognizer.accumulator().allItemsCompleted(); }));
    // Nothing more comes from the service: from here the end hangs on the clock alone.
    main.advance(740ms);
    EXPECT_TRUE(outcomes.empty());
    main.advance(20ms);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_TRUE(outcomes[0].succeeded());
    EXPECT_EQ(texts.back(), "Bonjour.");
    // The end closes the connection after anything sent on it.
    ASSERT_TRUE(peerSawEnd());
    EXPECT_EQ(commitsReceived(), 0u);
}

} // namespace
} // namespace lumora
