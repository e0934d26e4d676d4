#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "recognizers/cloud/CloudRecognizerFixture.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
using test::PeerFrame;
using test::RealtimeTranscriptionPeer;

constexpr int framesQueued = 150;

// What the service makes of the audio of one commit: which connection it came on and how many appends it held, so
// that audio sent twice or lost shows in the text.
std::string heard(std::size_t connection, std::size_t appends)
{
    return "Reçu " + std::to_string(appends) + " sur la connexion " + std::to_string(connection) + ".";
}

std::vector<PeerFrame> committedWithDelta(std::string const& item, std::string const& delta)
{
    return { PeerFrame::text(RealtimeTranscriptionPeer::event("input_audio_buffer.committed", { { "item_id", item } })),
        PeerFrame::text(RealtimeTranscriptionPeer::event("conversation.item.input_audio_transcription.delta",
            { { "item_id", item }, { "event_id", item + "_d1" }, { "delta", delta } })) };
}

// The peer breaks at a named step of the stop; the dictation still ends with all its speech, sent once.
struct BreakCase {
    char const* name;
    std::function<void(RealtimeTranscriptionPeer&)> breakAt;
    std::string text;
    std::vector<std::size_t> appends; // received per connection
    std::vector<std::size_t> commits; // commits and fences received per connection
};

class CloudBreakPoints : public test::CloudRecognizerFixture, public testing::WithParamInterface<BreakCase> {
protected:
    std::vector<std::size_t> commitsPerConnection(std::size_t connections) const
    {
        std::vector<std::size_t> commits;
        for (std::size_t connection = 0; connection < connections; ++connection) {
            commits.push_back(commitsReceived(connection));
        }
        return commits;
    }
};

TEST_P(CloudBreakPoints, TheStopEndsWithAllTheSpeechSentOnce)
{
    auto const& row = GetParam();
    peer.transcribeAs(heard);
    row.breakAt(peer);
    startReady();
    // Distinct frames, queued while no drain runs: the stop's flush sends them all.
    speakDistinctFrames(framesQueued);
    stopAndExpect(row.text, row.appends);
    EXPECT_EQ(commitsPerConnection(row.commits.size()), row.commits);
}

INSTANTIATE_TEST_SUITE_P(Stop, CloudBreakPoints,
    testing::Values(
        // The unanswered audio goes again on the new connection, once: no second sender beside the flush.
        BreakCase { "DuringTheStopsFlush", [](auto& peer) { peer.dropAfterEvents(0, 75); }, heard(1, 150), { 75, 150 },
            { 0, 2 } },
        BreakCase { "AfterTheCommit", [](auto& peer) { peer.dropAfterEvents(0, framesQueued + 1); }, heard(1, 150),
            { 150, 150 }, { 1, 2 } },
        // The commit was answered in full before the fence broke the connection: only the pair goes again.
        BreakCase { "DuringTheFence", [](auto& peer) { peer.dropAfterEvents(0, framesQueued + 2); }, heard(0, 150),
            { 150, 0 }, { 2, 2 } },
        // Its socket still open, the service says nothing more: the stop takes it for a lost connection.
        BreakCase { "APeerThatStopsReading", [](auto& peer) { peer.stopReadingAfterEvents(0, 75); }, heard(1, 150),
            { 75, 150 }, { 0, 2 } },
        // What was received is the text.
        BreakCase { "APeerThatNeverCompletes",
            [](auto& peer) {
                peer.answerCommitsOn(0, [](std::string const& item) { return committedWithDelta(item, "Reçu la"); });
            },
            "Reçu la", { 150 }, { 2 } },
        // The half-delivered item is dropped with its audio sent again, not kept as the dictation's text.
        BreakCase { "ACompletionCutMidway",
            [](auto& peer) {
                peer.answerCommitsOn(0, [](std::string const& item) {
                    auto frames = committedWithDelta(item, "Reçu la");
                    frames.push_back(PeerFrame::drop());
                    return frames;
                });
            },
            heard(1, 150), { 150, 150 }, { 1, 2 } }),
    [](auto const& info) { return std::string(info.param.name); });

// A grant of 8 s: its rollover starts 5 s after the connection, on the main executor's clock.
constexpr char const* rolloverReservation = "0B1C2D3E-4F50-4617-8293-A4B5C6D7E8F9";
constexpr auto rolloverAt = 5s;

// The peer breaks at a named step around a rollover; the dictation still ends with all its speech, sent once, and
// the text delivered before the rollover stays in front.
struct RolloverBreakCase {
    char const* name;
    std::function<void(RealtimeTranscriptionPeer&)> breakAt;
    // The distinct frames are queued just before the rollover (its flush sends them), or after it (the stop's).
    bool queuedBeforeTheRollover;
    std::string text;
    std::vector<std::size_t> appends; // received per connection
};

class CloudRolloverBreakPoints : public test::CloudRecognizerFixture,
                                 public testing::WithParamInterface<RolloverBreakCase> { };

TEST_P(CloudRolloverBreakPoints, TheStopEndsWithAllTheSpeechSentOnce)
{
    auto const& row = GetParam();
    grantAnswers
        = { GrantAnswer { grantFor(8), nullptr, {} }, GrantAnswer { grantFor(600, rolloverReservation), nullptr, {} } };
    peer.transcribeAs(heard);
    row.breakAt(peer);
    startReady();
    auto const connectedAt = clock.uptime();
    if (!row.queuedBeforeTheRollover) {
        speak(3);
        main.advance(CloudSpeechRecognizer::pumpPeriod);
        ASSERT_TRUE(runUntil([&] { return appendsReceived(0) == 3; }));
    }
    // Between two pump periods, so that no drain runs when the rollover starts.
    main.advance(rolloverAt - (clock.uptime() - connectedAt) - 10ms);
    if (row.queuedBeforeTheRollover) {
        speakDistinctFrames(framesQueued);
    }
    ASSERT_TRUE(advanceUntil(
        [&] { return grantRequests.size() == 2 && !recognizer.isRollingOver() && recognizer.hasSocket(); }, 10s));
    ASSERT_TRUE(advanceUntil([&] { return recognizer.readinessGate().isOpen; }, 3s));
    if (!row.queuedBeforeTheRollover) {
        speakDistinctFrames(framesQueued);
    }
    stopAndExpect(row.text, row.appends);
}

INSTANTIATE_TEST_SUITE_P(Rollover, CloudRolloverBreakPoints,
    testing::Values(
        // The flush retries for 2 s, long enough for the reconnection with the old grant to take all the audio;
        // the new grant's connection then has nothing left to send.
        RolloverBreakCase { "DuringTheRolloversFlush", [](auto& peer) { peer.dropAfterEvents(0, 75); }, true,
            heard(1, 150), { 75, 150, 0 } },
        // The text of the first grant leads; the stop's break sends the rest once on a new connection.
        RolloverBreakCase { "DeliveryWithAPrefix", [](auto& peer) { peer.dropAfterEvents(1, 75); }, false,
            "Reçu 3 sur la connexion 0. " + heard(2, 150), { 3, 75, 150 } }),
    [](auto const& info) { return std::string(info.param.name); });

} // namespace
} // namespace lumora
