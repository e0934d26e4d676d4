/*
 * Defines typed tests that a diarizer joins by including this header and instantiating the suite
 * with its traits. Each test takes fresh diarizers from the traits, feeds them generated speech
 * and reads the outcome from the timeline and the frame counters. Many of them run the same speech
 * along two paths, such as streamed and whole or file and samples, and require the same result.
 * Predictions are compared exactly where both paths see identical samples, and segments within a
 * frame where the paths differ more.
 */
#pragma once

#include "engine/diarization/timeline/DiarizerTimeline.hpp"
#include "engine/foundation/AudioConverter.hpp"
#include "support/MediaFixtures.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace velquor::test {

// The streaming requirements every streaming diarizer meets, as typed tests. A conformer's traits give:
//   using Diarizer = …;  the conformer's class
//   using Error = …;     its own error
//   static std::unique_ptr<Diarizer> loaded();          with its model, on a fresh stream
//   static std::vector<float> speech(double seconds);   voices throughout, at the conformer's target rate
template <typename Traits>
class DiarizerConformance : public ::testing::Test {
protected:
    // Gathers the segments speaker by speaker, in the order speakers() gives them, not by time.
    // Two lists can therefore be compared index by index only when both come from this function.
    static std::vector<DiarizerSegment> segmentsOf(DiarizerTimeline const& timeline, bool finalized)
    {
        std::vector<DiarizerSegment> all;
        for (auto const& [slot, speaker] : timeline.speakers()) {
            auto const segments = finalized ? speaker->finalizedSegments() : speaker->tentativeSegments();
            all.insert(all.end(), segments.begin(), segments.end());
        }
        return all;
    }
};

// Nothing runs from this header alone: the tests are patterns until a source file instantiates
// them with a traits type.
TYPED_TEST_SUITE_P(DiarizerConformance);

// Segments of two timelines agree when each has the same slot and ends within a frame.
inline void expectSameSegments(std::vector<DiarizerSegment> const& got, std::vector<DiarizerSegment> const& expected)
{
    // Stops before the loop could index past the shorter list. A fatal assertion leaves only this
    // function, so the calling test carries on after it.
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].speakerIndex, expected[i].speakerIndex) << "segment " << i;
        EXPECT_LE(std::abs(got[i].startFrame - expected[i].startFrame), 1) << "segment " << i;
        EXPECT_LE(std::abs(got[i].endFrame - expected[i].endFrame), 1) << "segment " << i;
    }
}

TYPED_TEST_P(DiarizerConformance, PropertiesDescribeTheModelAndItsTimeline)
{
    auto const diarizer = TypeParam::loaded();
    // These three are fatal because the optionals are dereferenced below.
    ASSERT_TRUE(diarizer->targetSampleRate());
    ASSERT_TRUE(diarizer->modelFrameHz());
    ASSERT_TRUE(diarizer->numSpeakers());
    auto const timeline = diarizer->timeline();
    EXPECT_EQ(timeline->config().numSpeakers, *diarizer->numSpeakers());
    // Frame length and frame rate are reciprocals: a frame of 0.08 s, for example, means 12.5
    // frames a second. The tolerance absorbs the rounding of the division.
    EXPECT_NEAR(1.0 / static_cast<double>(timeline->config().frameDurationSeconds), *diarizer->modelFrameHz(), 1e-4);
    EXPECT_EQ(diarizer->numFramesProcessed(), 0);
    EXPECT_EQ(diarizer->timeline(), timeline) << "the timeline is the diarizer's own, not a copy";
}

TYPED_TEST_P(DiarizerConformance, AvailableOnceLoadedAndOperationsNeedingTheModelFailAfterCleanup)
{
    auto const diarizer = TypeParam::loaded();
    EXPECT_TRUE(diarizer->isAvailable());
    diarizer->cleanup();
    EXPECT_FALSE(diarizer->isAvailable());
    auto const speech = TypeParam::speech(4.0);
    EXPECT_THROW(diarizer->process(speech), typename TypeParam::Error);
    EXPECT_THROW(diarizer->finalizeSession(), typename TypeParam::Error);
    EXPECT_THROW(diarizer->processComplete(speech, std::nullopt, std::nullopt, true, {}), typename TypeParam::Error);
    EXPECT_THROW(diarizer->enrollSpeaker(speech, std::nullopt, "A", false), typename TypeParam::Error);
    // The refused calls must not have left any frames behind, not even those that were given
    // speech.
    EXPECT_EQ(diarizer->timeline()->numFrames(), 0);
}

TYPED_TEST_P(DiarizerConformance, TooLittleAudioForAChunkRunsNothingAndLeavesTheTimeline)
{
    auto const diarizer = TypeParam::loaded();
    auto const speech = TypeParam::speech(0.1);
    EXPECT_EQ(diarizer->process(speech), std::nullopt);
    // The second call has only the leftover 0.1 s to look at, and must not run a chunk on it
    // either.
    EXPECT_EQ(diarizer->process(), std::nullopt);
    EXPECT_EQ(diarizer->timeline()->numFrames(), 0);
    EXPECT_TRUE(diarizer->timeline()->speakers().empty());
    EXPECT_EQ(diarizer->numFramesProcessed(), 0);
}

TYPED_TEST_P(DiarizerConformance, AddedAudioWaitsForProcessWhichHandsTheTimelineItsRows)
{
    auto const diarizer = TypeParam::loaded();
    diarizer->addAudio(TypeParam::speech(6.0));
    EXPECT_EQ(diarizer->timeline()->numFrames(), 0) << "adding audio runs no model";
    auto const update = diarizer->process();
    ASSERT_TRUE(update);
    EXPECT_GT(update->chunkResult.finalizedFrameCount, 0);
    // The counter follows finalized frames only; tentative ones, which later audio may still
    // change, are not in it.
    EXPECT_EQ(diarizer->numFramesProcessed(), diarizer->timeline()->numFinalizedFrames());
    EXPECT_EQ(diarizer->process(), std::nullopt) << "nothing left to run";
}

TYPED_TEST_P(DiarizerConformance, ProcessWithSamplesIsAddingThemThenProcessing)
{
    auto const speech = TypeParam::speech(8.0);
    auto const together = TypeParam::loaded();
    auto const apart = TypeParam::loaded();
    // The last piece is shorter when the speech is not a multiple of 12000 samples. Both diarizers
    // get the same pieces at the same moments, which is why their predictions can be compared
    // exactly below.
    for (std::size_t at = 0; at < speech.size(); at += 12000) {
        auto const piece = std::span(speech).subspan(at, std::min<std::size_t>(12000, speech.size() - at));
        together->process(piece);
        apart->addAudio(piece);
        apart->process();
    }
    EXPECT_EQ(together->timeline()->finalizedPredictions(), apart->timeline()->finalizedPredictions());
    EXPECT_EQ(together->timeline()->tentativePredictions(), apart->timeline()->tentativePredictions());
    EXPECT_EQ(together->numFramesProcessed(), apart->numFramesProcessed());
}

TYPED_TEST_P(DiarizerConformance, FinalizingMakesEverySegmentFinalAndHappensOnce)
{
    auto const diarizer = TypeParam::loaded();
    diarizer->process(TypeParam::speech(7.0));
    // Without a tentative segment here, finding none after finalizing would prove nothing.
    ASSERT_FALSE(this->segmentsOf(*diarizer->timeline(), false).empty()) << "a tentative view before the end";
    ASSERT_TRUE(diarizer->finalizeSession());
    auto const timeline = diarizer->timeline();
    EXPECT_TRUE(this->segmentsOf(*timeline, false).empty());
    EXPECT_FALSE(this->segmentsOf(*timeline, true).empty());
    EXPECT_EQ(timeline->numTentativeFrames(), 0);
    EXPECT_EQ(diarizer->numFramesProcessed(), timeline->numFinalizedFrames());
    // A second call has nothing left to finalize and returns no update, where the first had to
    // return one.
    EXPECT_EQ(diarizer->finalizeSession(), std::nullopt);
}

TYPED_TEST_P(DiarizerConformance, ResetDropsPendingAudioTheStreamAndTheSpeakers)
{
    auto const diarizer = TypeParam::loaded();
    auto const speech = TypeParam::speech(6.0);
    diarizer->process(speech);
    // Leaves audio waiting that has not been processed, so that the reset has something to drop
    // besides the finished stream.
    diarizer->addAudio(std::span(speech).first(speech.size() / 2));
    diarizer->reset();
    EXPECT_TRUE(diarizer->isAvailable());
    EXPECT_EQ(diarizer->numFramesProcessed(), 0);
    EXPECT_EQ(diarizer->timeline()->numFrames(), 0);
    EXPECT_TRUE(diarizer->timeline()->speakers().empty());
    // Has to come before any new audio is added, or the result could not tell old samples from new
    // ones.
    EXPECT_EQ(diarizer->process(), std::nullopt) << "the pending audio went with the reset";

    // Empty counters do not show that the model's streaming state was cleared too. Running the
    // same speech on a new diarizer does, as any state left over could alter the predictions.
    auto const fresh = TypeParam::loaded();
    diarizer->process(speech);
    fresh->process(speech);
    EXPECT_EQ(diarizer->timeline()->finalizedPredictions(), fresh->timeline()->finalizedPredictions())
        << "a reset stream runs as a new one";
}

TYPED_TEST_P(DiarizerConformance, AudioAtAnotherRateIsConvertedFirst)
{
    auto const speech = TypeParam::speech(8.0);
    auto const native = TypeParam::loaded();
    native->process(speech);
    native->finalizeSession();
    auto const rate = static_cast<double>(*native->targetSampleRate());
    // The converter is built with the rate to produce and given the rate of its input, so this
    // turns the speech into 44.1 kHz audio. The diarizer is then told that rate and has to convert
    // back by itself.
    auto const played = AudioConverter(44100.0).resample(speech, rate);
    auto const converted = TypeParam::loaded();
    converted->process(played, 44100.0);
    converted->finalizeSession();
    // Two conversions alter the samples slightly, so segments are compared with a frame of slack
    // and not the raw predictions.
    expectSameSegments(this->segmentsOf(*converted->timeline(), true), this->segmentsOf(*native->timeline(), true));
}

TYPED_TEST_P(DiarizerConformance, AWholeRecordingRestartsTheStreamAndEndsAsTheFinalizedStreamDoes)
{
    auto const speech = TypeParam::speech(9.0);
    auto const streamed = TypeParam::loaded();
    streamed->process(speech);
    streamed->finalizeSession();

    auto const whole = TypeParam::loaded();
    // Puts the diarizer in mid-stream first. If processComplete carried on from there, these 3 s
    // would show up as extra frames against the streamed run.
    whole->process(TypeParam::speech(3.0));
    std::vector<std::int64_t> done;
    std::vector<std::int64_t> totals;
    std::vector<std::int64_t> chunks;
    auto const timeline = whole->processComplete(
        speech, std::nullopt, std::nullopt, true, [&](std::int64_t samples, std::int64_t total, std::int64_t n) {
            done.push_back(samples);
            totals.push_back(total);
            chunks.push_back(n);
        });
    EXPECT_EQ(timeline, whole->timeline()) << "the diarizer's own timeline";
    ASSERT_FALSE(chunks.empty());
    // Progress counts chunks from 1, so the entry at index 0 is chunk 1. Processed samples must
    // rise with every call, starting above 0, and never pass the total.
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i], static_cast<std::int64_t>(i) + 1);
        EXPECT_EQ(totals[i], totals.front()) << "the total is known from the start";
        EXPECT_LE(done[i], totals[i]);
        EXPECT_GT(done[i], i == 0 ? 0 : done[i - 1]);
    }
    EXPECT_EQ(timeline->numTentativeFrames(), 0);
    EXPECT_TRUE(this->segmentsOf(*timeline, false).empty());
    EXPECT_EQ(whole->numFramesProcessed(), streamed->numFramesProcessed());
    expectSameSegments(this->segmentsOf(*timeline, true), this->segmentsOf(*streamed->timeline(), true));
}

TYPED_TEST_P(DiarizerConformance, AFileIsDiarizedAsItsSamples)
{
    auto const speech = TypeParam::speech(6.0);
    auto const rate = static_cast<double>(*TypeParam::loaded()->targetSampleRate());
    auto const at16k = AudioConverter(16000.0).resample(speech, rate);
    std::vector<std::int16_t> pcm(at16k.size());
    // Clamping comes first because a sample beyond full scale would not fit 16 bits: 1.2 * 32767
    // is about 39320, while the largest value is 32767.
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<std::int16_t>(std::lround(std::clamp(at16k[i], -1.0f, 1.0f) * 32767.0f));
    lumora::test::TemporaryFolder folder { "diarizer-conformance" };
    auto const file = folder.path() / "speech.wav";
    lumora::test::writeWav(file, pcm);
    // The comparison uses the samples as rounded for the file, not the original floats. Dividing
    // by 32768 turns 32767 into about 0.99997, so both runs start from the same 16-bit values.
    std::vector<float> heard(pcm.size());
    std::transform(
        pcm.begin(), pcm.end(), heard.begin(), [](std::int16_t v) { return static_cast<float>(v) / 32768.0f; });

    auto const fromFile = TypeParam::loaded();
    fromFile->processComplete(file, std::nullopt, true, {});
    auto const fromSamples = TypeParam::loaded();
    fromSamples->processComplete(heard, 16000.0, std::nullopt, true, {});
    EXPECT_EQ(fromFile->numFramesProcessed(), fromSamples->numFramesProcessed());
    expectSameSegments(this->segmentsOf(*fromFile->timeline(), true), this->segmentsOf(*fromSamples->timeline(), true));
    // Accepts any exception type, since a file that cannot be read need not be reported through
    // the diarizer's own error.
    EXPECT_ANY_THROW(fromFile->processComplete(folder.path() / "missing.wav", std::nullopt, true, {}));
}

TYPED_TEST_P(DiarizerConformance, AnEnrolledNameStaysUntilAStreamHasStarted)
{
    auto const diarizer = TypeParam::loaded();
    auto const speaker = diarizer->enrollSpeaker(TypeParam::speech(3.0), std::nullopt, "A", false);
    ASSERT_TRUE(speaker);
    EXPECT_EQ(speaker->name(), "A");
    EXPECT_GE(speaker->index(), 0);
    EXPECT_LT(speaker->index(), *diarizer->numSpeakers());
    EXPECT_FALSE(diarizer->timeline()->hasSegments()) << "the enrolment's own segments do not stay";
    // Compares the pointers: the speaker returned by enrolment is the very object the timeline
    // holds at that slot.
    EXPECT_EQ(diarizer->timeline()->speakers().at(speaker->index()), speaker);

    auto const named = [](DiarizerTimeline const& timeline) {
        // Kept in a local so that begin and end belong to one container even if speakers() returns
        // by value.
        auto const speakers = timeline.speakers();
        return std::count_if(speakers.begin(), speakers.end(), [](auto const& s) { return s.second->name() == "A"; });
    };
    // The three runs build on each other and must stay in this order. Enrolment alone does not
    // start the stream, so the first run keeps the name by default. The second follows a run that
    // left segments and keeps it only because the third argument is true. The last goes back to
    // the default after such a run, and the name is dropped.
    diarizer->processComplete(TypeParam::speech(5.0), std::nullopt, std::nullopt, true, {});
    EXPECT_EQ(named(*diarizer->timeline()), 1) << "kept: the stream had not started";
    diarizer->processComplete(TypeParam::speech(5.0), std::nullopt, true, true, {});
    EXPECT_EQ(named(*diarizer->timeline()), 1) << "kept when asked";
    diarizer->processComplete(TypeParam::speech(5.0), std::nullopt, std::nullopt, true, {});
    EXPECT_EQ(named(*diarizer->timeline()), 0) << "dropped: the last run produced segments";
}

// Every test above has to be listed here by name; GoogleTest reports one that was left out as an
// error when the program starts.
REGISTER_TYPED_TEST_SUITE_P(DiarizerConformance, PropertiesDescribeTheModelAndItsTimeline,
    AvailableOnceLoadedAndOperationsNeedingTheModelFailAfterCleanup,
    TooLittleAudioForAChunkRunsNothingAndLeavesTheTimeline, AddedAudioWaitsForProcessWhichHandsTheTimelineItsRows,
    ProcessWithSamplesIsAddingThemThenProcessing, FinalizingMakesEverySegmentFinalAndHappensOnce,
    ResetDropsPendingAudioTheStreamAndTheSpeakers, AudioAtAnotherRateIsConvertedFirst,
    AWholeRecordingRestartsTheStreamAndEndsAsTheFinalizedStreamDoes, AFileIsDiarizedAsItsSamples,
    AnEnrolledNameStaysUntilAStreamHasStarted);

} // namespace velquor::test
