/*
 * Checks how a commit's outcome ends a dictation and what reaches the text handler. The outcome
 * tests open a ready session, with or without a first delta, then call applyCommitOutcome directly
 * rather than going through a stop, and read the outcomes and releases the fixture recorded. The
 * delivery tests call deliverText directly in the same way and compare the texts handed over.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recognizers/cloud/CloudRecognizerFixture.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
using test::PeerFrame;
using test::RealtimeTranscriptionPeer;
using CloudCompletion = test::CloudRecognizerFixture;

// A session whose service has already said `delta` for item A, when not empty.
class CloudCommitOutcome : public test::CloudRecognizerFixture {
protected:
    CloudSpeechRecognizer::SessionID startWithText(std::string const& delta)
    {
        std::vector<PeerFrame> opening { PeerFrame::text(RealtimeTranscriptionPeer::event("session.created", {})) };
        if (!delta.empty()) {
            opening.push_back(PeerFrame::text(RealtimeTranscriptionPeer::event(
                "conversation.item.input_audio_transcription.delta", { { "item_id", "A" }, { "delta", delta } })));
        }
        // The opening frames must be set before the start, since the peer sends them when the
        // client connects.
        peer.socketPeer().onOpen(opening);
        auto const id = startReady();
        // The gate can open on "session.created" before the delta behind it is read, so a ready
        // session alone does not prove that the text has arrived. Without a delta the condition
        // holds at once.
        EXPECT_TRUE(runUntil([&] { return delta.empty() || !texts.empty(); }));
        return id;
    }
};

TEST_F(CloudCommitOutcome, CompletedEndsOnceWithSuccessAndRelease)
{
    auto const id = startWithText("Bonjour");
    recognizer.applyCommitOutcome(Outcome::completed, id);
    // The session has already ended, so a second outcome for the same id must add neither an
    // outcome nor a release.
    recognizer.applyCommitOutcome(Outcome::empty, id);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_TRUE(outcomes[0].succeeded());
    EXPECT_EQ(releases, 1);
}

TEST_F(CloudCommitOutcome, PendingChangesNothingNotEvenTheSeal)
{
    auto const id = startWithText("Bonjour");
    recognizer.applyCommitOutcome(Outcome::pending, id);
    EXPECT_FALSE(recognizer.accumulator().sealed);
    EXPECT_EQ(recognizer.activeID(), id);
    recognizer.applyCommitOutcome(Outcome::completed, id + 1);
    EXPECT_EQ(recognizer.activeID(), id) << "another session's outcome";
}

TEST_F(CloudCommitOutcome, AFailedTranscriptionWithTextStillSucceeds)
{
    auto const id = startWithText("Bonjour");
    recognizer.applyCommitOutcome(Outcome::failed, id);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_TRUE(outcomes[0].succeeded());
}

TEST_F(CloudCommitOutcome, AFailedTranscriptionWithoutAnyTextSaysTheServiceCouldNotTranscribe)
{
    auto const id = startWithText("");
    recognizer.applyCommitOutcome(Outcome::failed, id);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(kindOf(outcomes[0]), ErrorKind::transcriptionFailed);
}

struct DeliveryCase {
    char const* name;
    std::string text;
    // One entry per call of the handler; an empty list means it is not called at all, not that it
    // receives an empty string.
    std::vector<std::string> delivered;
};

class CloudDelivery : public test::CloudRecognizerFixture, public testing::WithParamInterface<DeliveryCase> { };

TEST_P(CloudDelivery, HandsTheCleanedWholeTextToTheTextHandler)
{
    start();
    recognizer.deliverText(GetParam().text);
    EXPECT_EQ(texts, GetParam().delivered);
}

INSTANTIATE_TEST_SUITE_P(Texts, CloudDelivery,
    testing::Values(DeliveryCase { "Plain", "Bonjour à tous", { "Bonjour à tous" } }, DeliveryCase { "Empty", "", {} },
        DeliveryCase { "Annotations", "[musique] Bonjour  ", { "Bonjour" } },
        DeliveryCase { "OnlyASubtitleCredit", "Sous-titres réalisés par la communauté d'Amara.org", {} }),
    [](auto const& info) { return std::string(info.param.name); });

// Covers both sides of a session's life: before the start and after a cancel.
TEST_F(CloudCompletion, NoTextHandlerDeliversNothing)
{
    recognizer.deliverText("Bonjour");
    start();
    recognizer.cancel();
    recognizer.deliverText("Bonjour");
    EXPECT_TRUE(texts.empty());
}

} // namespace
} // namespace lumora
