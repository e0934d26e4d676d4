/*
 * Tests enrolling a speaker from a recording, before or during a session. enrollSpeaker runs the
 * recording through the model, picks the slot that heard it and puts the name there. The
 * recording's frames stay in the model state, while the timeline, the counters and the audio
 * buffer start over for the next stream. A refusal shows as an empty result with a log message,
 * and a missing model or unusable samples as an exception, so the tests check the captured log
 * together with the state.
 */
#include "engine/SortformerStreamingFixture.hpp"
#include "engine/diarization/sortformer/SortformerDiarizer.hpp"
#include "engine/diarization/sortformer/SortformerError.hpp"
#include "platform/log/CapturingLogSink.hpp"
#include "platform/log/ScopedLogSink.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace velquor {
namespace {

using test::loadedSortformer;
using test::renderTurns;
using test::thrownBy;

class SortformerEnrollment : public ::testing::Test {
protected:
    std::vector<std::string> lines() const { return sink->messages(); }
    bool logged(std::string const& line) const
    {
        // lines() returns a new vector on each call, so one copy is kept to make both iterators
        // belong to the same container.
        auto const all = lines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }
    bool loggedStarting(std::string const& prefix) const
    {
        auto const all = lines();
        return std::any_of(all.begin(), all.end(), [&](auto const& line) { return line.starts_with(prefix); });
    }

    // Must stay ahead of logScope, which is built from it and has to be destroyed first.
    std::shared_ptr<lumora::CapturingLogSink> sink = std::make_shared<lumora::CapturingLogSink>();
    lumora::ScopedLogSink logScope { sink };
};

// The designed model hears voice v on slot v.
std::vector<float> voice(int which, double seconds) { return renderTurns({ { which, 0.1, seconds - 0.1 } }, seconds); }

TEST_F(SortformerEnrollment, TooShortARecordingNamesTheMinimumAndLeavesNothingBuffered)
{
    struct Row {
        char const* name;
        SortformerConfig config;
        std::size_t samples;
        char const* minimum;
    };
    // The minimum is the core plus the right context: 13 rows of 0.08 s are 1.04 s, and 25 + 7
    // rows are 2.56 s. Exactly 1.04 s still fails, because it is 16,640 samples and the first
    // chunk starts at 16,736.
    for (auto const& row : { Row { "0.5 s", SortformerConfig::defaults(), 8000, "1.04" },
             Row { "exactly 1.04 s", SortformerConfig::defaults(), 16640, "1.04" },
             Row { "efficient, 2 s", SortformerConfig::efficientV2_1(), 32000, "2.56" } }) {
        sink->clear();
        auto const diarizer = loadedSortformer(row.config);
        auto const recording = renderTurns({ { 0, 0.0, 3.0 } }, static_cast<double>(row.samples) / 16000.0);
        EXPECT_FALSE(diarizer->enrollSpeaker(recording, std::nullopt, "A", false)) << row.name;
        EXPECT_TRUE(logged(std::string("Failed to enroll speaker named 'A': not enough audio was provided. Please "
                                       "provide at least ")
            + row.minimum + " seconds of speech."))
            << row.name;
        EXPECT_FALSE(loggedStarting("Enrolled speaker")) << row.name;
        auto const position = diarizer->streamPosition();
        // Just the 256 leading zeros of a new stream remain, so the short recording was dropped.
        EXPECT_EQ(position.bufferedSamples, 256) << row.name;
        EXPECT_EQ(position.bufferedFeatureFrames, 0) << row.name;
        EXPECT_EQ(position.realSamplesReceived, 0) << row.name;

        // The recording does not lead the next stream.
        auto const speech = renderTurns({ { 1, 0.2, 4.0 } }, 5.0);
        // A fresh diarizer given the same speech serves as the reference; leftover samples would
        // shift the rows and break the equality.
        diarizer->process(speech);
        auto const fresh = loadedSortformer(row.config);
        fresh->process(speech);
        EXPECT_EQ(diarizer->timeline()->finalizedPredictions(), fresh->timeline()->finalizedPredictions()) << row.name;
    }
}

TEST_F(SortformerEnrollment, EmptyOrUnusableRecordingsAndAMissingModel)
{
    SortformerDiarizer unloaded;
    // Emptiness is checked before the model, so an unloaded diarizer returns no speaker here,
    // while real samples below make it throw.
    EXPECT_FALSE(unloaded.enrollSpeaker(std::vector<float> {}, std::nullopt, std::nullopt, false));
    EXPECT_TRUE(logged("Failed to enroll speaker (no name) because no speech detected"));
    EXPECT_EQ(
        thrownBy<SortformerError>([&] { unloaded.enrollSpeaker(voice(0, 2.0), std::nullopt, "A", false); }).kind(),
        SortformerError::Kind::notInitialized);

    auto const diarizer = loadedSortformer();
    auto recording = voice(0, 2.0);
    // A single bad sample is enough to refuse the recording, and no speaker may be left behind by
    // the attempt.
    recording[100] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(thrownBy<SortformerError>([&] { diarizer->enrollSpeaker(recording, std::nullopt, "A", false); }).kind(),
        SortformerError::Kind::invalidAudioData);
    EXPECT_TRUE(diarizer->timeline()->speakers().empty());
}

TEST_F(SortformerEnrollment, SilenceFindsNoSpeechYetStillSummarises)
{
    auto const diarizer = loadedSortformer();
    // Three seconds is long enough for chunks to run, so this reaches the search for speech and
    // not the length check.
    std::vector<float> const silence(48000, 0.0F);
    EXPECT_FALSE(diarizer->enrollSpeaker(silence, std::nullopt, std::nullopt, false));
    auto const all = lines();
    auto const warning
        = std::find(all.begin(), all.end(), "Failed to enroll speaker (no name) because no speech detected");
    ASSERT_NE(warning, all.end());
    auto const state = diarizer->state();
    // The lengths are read from the diarizer because they depend on how the chunks fell; the test
    // fixes the wording and not the numbers.
    auto const summary = "Enrolled speaker (no name) with 48000 samples (3.0s), spkcache="
        + std::to_string(state.spkcacheLength) + ", fifo=" + std::to_string(state.fifoLength);
    // The search starts at the warning, so a distance of 1 means that the summary is the very next
    // line.
    EXPECT_EQ(std::find(warning, all.end(), summary) - warning, 1) << "the summary follows the warning";
    EXPECT_GT(state.spkcacheLength + state.fifoLength, 0) << "the recording's frames stay in the state";
    EXPECT_TRUE(diarizer->timeline()->speakers().empty());
}

TEST_F(SortformerEnrollment, ANamedSlotIsTakenOverOnlyWhenAllowed)
{
    auto const diarizer = loadedSortformer();
    auto const a = diarizer->enrollSpeaker(voice(0, 3.0), std::nullopt, "A", false);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->index(), 0);
    EXPECT_EQ(a->name(), "A");
    EXPECT_TRUE(loggedStarting("Enrolled speaker named 'A' with 48000 samples (3.0s), spkcache="));

    sink->clear();
    // The same voice lands on slot 0 again, which already carries a name. Without permission to
    // overwrite, the call must leave that name alone and return nothing.
    EXPECT_FALSE(diarizer->enrollSpeaker(voice(0, 3.0), std::nullopt, "B", false));
    EXPECT_TRUE(logged("Failed to enroll speaker named 'B': diarizer matched existing speaker 'A' at index 0 and "
                       "overwritingAssignedSpeakerName=false"));
    EXPECT_FALSE(loggedStarting("Enrolled speaker")) << "no summary after a refusal";
    EXPECT_EQ(diarizer->timeline()->speakers().at(0)->name(), "A");
    // The refused recording must not leave feature frames behind, or they would lead the next
    // stream.
    EXPECT_EQ(diarizer->streamPosition().bufferedFeatureFrames, 0);

    sink->clear();
    // The last argument allows the takeover: the slot stays the same, its name changes from A to
    // B, and the log records the replacement.
    auto const b = diarizer->enrollSpeaker(voice(0, 3.0), std::nullopt, "B", true);
    ASSERT_TRUE(b);
    EXPECT_TRUE(logged("Newly-enrolled speaker named 'B' will overwrite the old one named A at index 0"));
    EXPECT_EQ(b->index(), 0);
    EXPECT_EQ(diarizer->timeline()->speakers().at(0)->name(), "B");

    // No name given: the slot is upserted without one and messages say so.
    sink->clear();
    auto const unnamed = diarizer->enrollSpeaker(voice(2, 3.0), std::nullopt, std::nullopt, false);
    ASSERT_TRUE(unnamed);
    EXPECT_EQ(unnamed->index(), 2);
    EXPECT_FALSE(unnamed->name());
    EXPECT_TRUE(loggedStarting("Enrolled speaker (no name) with 48000 samples"));
}

TEST_F(SortformerEnrollment, MidSessionTheTimelineIsClearedAndOnlyTheChosenNewSpeakerJoins)
{
    auto const diarizer = loadedSortformer();
    // Registers a speaker on slot 3 and then lets voice 3 talk, so the session has both a known
    // name and segments when the enrollment begins.
    diarizer->timeline()->upsertSpeaker(std::string("Known"), 3);
    diarizer->process(renderTurns({ { 3, 0.2, 4.0 } }, 5.0));
    ASSERT_TRUE(diarizer->timeline()->hasSegments());

    // Voice 1 talks longest; voice 2 is heard only briefly and must not stay.
    auto const recording = renderTurns({ { 1, 0.1, 2.4 }, { 2, 2.5, 3.4 } }, 3.5);
    // Voice 1 speaks for 2.3 s and voice 2 for 0.9 s, so slot 1 is chosen. The log then warns that
    // the existing segments will be lost.
    auto const speaker = diarizer->enrollSpeaker(recording, std::nullopt, "B", false);
    EXPECT_TRUE(logged("Trying to enroll a speaker while timeline has segments; timeline will be reset"));
    ASSERT_TRUE(speaker);
    EXPECT_EQ(speaker->index(), 1);
    auto const timeline = diarizer->timeline();
    EXPECT_FALSE(timeline->hasSegments());
    EXPECT_EQ(timeline->numFrames(), 0);
    auto const speakers = timeline->speakers();
    // Clearing the timeline keeps speakers known beforehand: slot 3 is still there beside the new
    // slot 1, and slot 2 is gone although it was heard.
    ASSERT_EQ(speakers.size(), 2u);
    EXPECT_EQ(speakers.at(3)->name(), "Known");
    EXPECT_EQ(speakers.at(1)->name(), "B");
    // The recording's own rows do not count as session frames, so the next audio starts at frame
    // 0.
    EXPECT_EQ(diarizer->numFramesProcessed(), 0);
    auto const position = diarizer->streamPosition();
    EXPECT_EQ(position.chunksRun, 0) << "the next chunk is again a first chunk";
    EXPECT_EQ(position.bufferedSamples, 256);
}

} // namespace
} // namespace velquor
