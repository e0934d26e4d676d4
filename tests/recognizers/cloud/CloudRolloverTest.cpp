/*
 * Checks how the recogniser moves a running dictation to a second service session before the first
 * grant runs out. A test scripts the grant's answers in order, connects through the fixture, then
 * steps the manual clock until the rollover timer fires, leaving real time for socket results
 * between steps. Results are read from the recorded grant requests, the peer's connections and the
 * outcomes. The script has to be set before the start, because each request takes the front
 * answer.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "recognizers/cloud/CloudRecognizerFixture.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
using test::PeerFrame;
using CloudRollover = test::CloudRecognizerFixture;

constexpr char const* secondReservation = "0B1C2D3E-4F50-4617-8293-A4B5C6D7E8F9";

// `rolloverAfter` is the larger of `maxSeconds` - 5 and 5 seconds: 300 gives 295 and 11 gives 6,
// while 8 would give 3 and is raised to 5.
struct LimitCase {
    char const* name;
    std::int64_t maxSeconds;
    std::chrono::seconds rolloverAfter;
};

class CloudRolloverLimit : public test::CloudRecognizerFixture, public testing::WithParamInterface<LimitCase> { };

TEST_P(CloudRolloverLimit, StartsFiveSecondsBeforeTheGrantsEndButNeverSoonerThanFive)
{
    grantAnswers = { GrantAnswer { grantFor(GetParam().maxSeconds), nullptr, {} },
        GrantAnswer { grantFor(600, secondReservation), nullptr, {} } };
    startReady();
    // Waiting for readiness moves no clock time, so the delay is measured from the moment the
    // connection became ready.
    auto const connectedAt = clock.uptime();
    // The rollover starts on its timer on the main executor: what it has done shows as soon as the clock has moved.
    main.advance(GetParam().rolloverAfter - 100ms);
    EXPECT_FALSE(recognizer.isRollingOver());
    EXPECT_EQ(grantRequests.size(), 1u);
    ASSERT_TRUE(advanceUntil([&] { return grantRequests.size() == 2; }, 2s, 20ms));
    EXPECT_GE(grantRequests[1].at - connectedAt, GetParam().rolloverAfter);
    EXPECT_LE(grantRequests[1].at - connectedAt, GetParam().rolloverAfter + 2100ms) << "after at most the two waits";
}

INSTANTIATE_TEST_SUITE_P(Grants, CloudRolloverLimit,
    testing::Values(LimitCase { "FiveMinutes", 300, 295s }, LimitCase { "EightSeconds", 8, 5s },
        LimitCase { "ElevenSeconds", 11, 6s }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(CloudRollover, CarriesTheTextOverToTheNewServiceSession)
{
    grantAnswers
        = { GrantAnswer { grantFor(8), nullptr, {} }, GrantAnswer { grantFor(600, secondReservation), nullptr, {} } };
    startReady();
    speak(3);
    main.advance(CloudSpeechRecognizer::pumpPeriod);
    ASSERT_TRUE(runUntil([&] { return appendsReceived(0) == 3; }));
    ASSERT_TRUE(advanceUntil(
        [&] { return peer.socketPeer().connections().size() == 2 && !recognizer.isRollingOver(); }, 8s, 20ms));
    EXPECT_EQ(recognizer.deliveredPrefix(), "Mot mot mot.");
    EXPECT_EQ(recognizer.reconnectAttempts(), 0);
    EXPECT_EQ(recognizer.audioSignalMeter().snapshot().sampleCount, 0) << "the meter starts again";
    ASSERT_TRUE(peer.socketPeer().waitUntil([](auto const& connections) { return connections.at(0).ended; }));
    // The old socket closes with 1001, going away, where a cancel closes with 1000.
    EXPECT_EQ(peer.socketPeer().connections().at(0).closeCode, 1001);

    ASSERT_TRUE(runUntil([&] { return recognizer.readinessGate().isOpen; }));
    speak(2);
    recognizer.stop();
    // No clock time passes in this wait, so the stop has to send the two new frames and finish
    // without another pump period.
    ASSERT_TRUE(runUntil([&] { return !outcomes.empty(); }));
    EXPECT_TRUE(outcomes[0].succeeded());
    EXPECT_EQ(texts.back(), "Mot mot mot. Mot mot.");
    auto const ids = peer.commitIDs();
    ASSERT_EQ(ids.size(), 4u) << "the rollover's pair and the stop's";
    // Two commits with a fence each make four ids. They must differ across sessions too, or an
    // answer could be matched to the wrong commit.
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 4u);
}

TEST_F(CloudRollover, ANewGrantRefusedTwiceAsUnavailableIsAskedThreeTimesWithOneKey)
{
    grantAnswers = { GrantAnswer { grantFor(8), nullptr, {} }, refusal(ErrorKind::unavailable),
        refusal(ErrorKind::unavailable), GrantAnswer { grantFor(600, secondReservation), nullptr, {} } };
    startReady();
    ASSERT_TRUE(advanceUntil([&] { return peer.socketPeer().connections().size() == 2; }, 7s, 20ms));
    ASSERT_EQ(grantRequests.size(), 4u);
    EXPECT_NE(grantRequests[1].key, grantRequests[0].key) << "a new key for the new grant";
    EXPECT_EQ(grantRequests[1].key, grantRequests[2].key);
    EXPECT_EQ(grantRequests[2].key, grantRequests[3].key);
    // The clock moves in 20 ms steps, yet 250 is no multiple of 20: the gap is exact because a
    // timer runs at its own due time within a step.
    EXPECT_EQ(grantRequests[2].at - grantRequests[1].at, 250ms);
    EXPECT_EQ(grantRequests[3].at - grantRequests[2].at, 500ms);
    EXPECT_TRUE(outcomes.empty());
}

TEST_F(CloudRollover, ANewGrantRefusedAsUnauthenticatedEndsTheDictationAsEnded)
{
    grantAnswers = { GrantAnswer { grantFor(8), nullptr, {} }, refusal(ErrorKind::unauthenticated) };
    startReady();
    ASSERT_TRUE(advanceUntil([&] { return !outcomes.empty(); }, 7s, 20ms));
    // The same refusal of a first grant is reported as `unauthenticated`; once a dictation is
    // running it becomes `sessionEnded`, and it is not retried.
    EXPECT_EQ(kindOf(outcomes[0]), ErrorKind::sessionEnded);
    EXPECT_EQ(grantRequests.size(), 2u);
    EXPECT_EQ(releases, 1);
}

TEST_F(CloudRollover, AReconnectionKeepsTheTimerOfTheFirstConnection)
{
    grantAnswers
        = { GrantAnswer { grantFor(8), nullptr, {} }, GrantAnswer { grantFor(600, secondReservation), nullptr, {} } };
    // The 8 s grant puts the rollover 5 s after the first connection. The drop comes just after 2
    // s, so a timer restarted by the reconnection would fire past 7 s.
    peer.dropAfterAppends(0, 1);
    startReady();
    auto const connectedAt = clock.uptime();
    main.advance(2s);
    speak(1);
    ASSERT_TRUE(advanceUntil([&] { return peer.socketPeer().connections().size() == 2; }, 1s));
    ASSERT_TRUE(advanceUntil([&] { return grantRequests.size() == 2; }, 6s, 20ms));
    EXPECT_LT(grantRequests[1].at - connectedAt, 7s) << "not restarted by the reconnection (it would be past 7.3 s)";
}

TEST_F(CloudRollover, AStopDuringTheAcknowledgementWaitAbandonsTheRollover)
{
    grantAnswers = { GrantAnswer { grantFor(8), nullptr, {} } };
    // With neither the commit nor its fence answered, the rollover stays in its acknowledgement
    // wait, which is where the stop has to find it.
    peer.answerCommitsWith([](std::string const&) { return std::vector<PeerFrame> {}; });
    peer.ignoreFences();
    startReady();
    speak(3);
    ASSERT_TRUE(advanceUntil([&] { return commitsReceived() == 2; }, 6s, 20ms));
    ASSERT_TRUE(recognizer.isRollingOver());
    recognizer.stop();
    ASSERT_TRUE(advanceUntil([&] { return !recognizer.isRollingOver(); }, 200ms, 20ms));
    // The rollover's commit and fence are the first two, the stop's own pair the next two. The
    // single grant request shows that the rollover was dropped before it asked for a new session.
    ASSERT_TRUE(advanceUntil([&] { return commitsReceived() == 4; }, 1s, 20ms)) << "the stop's own commit";
    EXPECT_EQ(grantRequests.size(), 1u);
    EXPECT_EQ(peer.socketPeer().connections().size(), 1u);
}

} // namespace
} // namespace lumora
