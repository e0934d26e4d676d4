/*
 * Tests the streaming diarizer with small designed networks whose output can be worked out by
 * hand. Audio goes in through process or processComplete, is cut into model chunks, and comes out
 * as frames on the timeline. The first rows are dropped for the model's delay, and finalizing
 * flushes the rest. Enrolment runs on the same model, so several tests keep an untouched twin and
 * compare both streams afterwards.
 */
#include "engine/diarization/lseend/LSEENDDiarizer.hpp"
#include "HubFixture.hpp"
#include "LSEENDTestModels.hpp"
#include "engine/diarization/lseend/LSEENDError.hpp"
#include "platform/coreml/MLModelError.hpp"
#include "platform/log/CapturingLogSink.hpp"
#include "platform/log/ScopedLogSink.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <tuple>
#include <vector>

namespace velquor {
namespace {

using test::LSEENDTestModels;
using test::thrownBy;

// The designed model: chunks of 4 frames over 1,280 samples, a delay of 2 frames, 4 slots; a chunk's rows are
// (chunks seen before + slot / 10 + row / 100) where the mask is 1, so every slot speaks from the second chunk on.
constexpr std::int64_t samplesPerChunk = 1280;

// Makes a new model object on each call, so a diarizer and its twin share none.
std::shared_ptr<LSEENDModel> designedLSEEND(std::string const& name = "LSEEND_small")
{
    return std::make_shared<LSEENDModel>(LSEENDTestModels::shared().path(name));
}

// A repeating pattern of 101 steps between 0 and just under 0.1, not a sine: sample 3 is 111 % 101
// = 10, which gives about 0.0099. It depends on the index alone, so two calls with one count give
// equal audio.
std::vector<float> lseendTone(std::int64_t count)
{
    std::vector<float> samples(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.1f * static_cast<float>((i * 37) % 101) / 101.0f;
    return samples;
}

// Empty audio passes because there is nothing to take in. Every other call needs a model and
// throws, and the timeline still exists with a single speaker.
TEST(LSEENDDiarizer, WithoutAModelOnlyEmptyAudioIsAccepted)
{
    LSEENDDiarizer diarizer;
    EXPECT_FALSE(diarizer.isAvailable());
    EXPECT_FALSE(diarizer.targetSampleRate());
    EXPECT_EQ(diarizer.timeline()->config().numSpeakers, 1);
    EXPECT_NO_THROW(diarizer.addAudio(std::vector<float> {}));
    std::vector<float> const one { 0.5f };
    EXPECT_EQ(thrownBy<LSEENDError>([&] { diarizer.addAudio(one); }).kind(), LSEENDError::Kind::notInitialized);
    EXPECT_THROW(diarizer.process(), LSEENDError);
    EXPECT_THROW(diarizer.finalizeSession(), LSEENDError);
    EXPECT_THROW(diarizer.processComplete(one, std::nullopt, std::nullopt, true, {}), LSEENDError);
    EXPECT_THROW(diarizer.enrollSpeaker(one, std::nullopt, "A", false), LSEENDError);
}

// A chunk gives 4 rows, and the first one loses as many as the model's delay: 2 are left at a
// delay of 2, all 4 without a delay, and none when the delay is longer than the chunk.
TEST(LSEENDDiarizer, TheFirstChunkDropsTheDelayedFrames)
{
    struct Row {
        char const* name;
        char const* model;
        std::int64_t firstFrames;
    };
    for (auto const& row : { Row { "delay 2", "LSEEND_small", 2 }, Row { "no delay", "LSEEND_noDelay", 4 },
             Row { "delay over a chunk", "LSEEND_longDelay", 0 } }) {
        LSEENDDiarizer diarizer(designedLSEEND(row.model));
        EXPECT_EQ(diarizer.numSpeakers(), 4) << row.name;
        EXPECT_EQ(diarizer.targetSampleRate(), 16000) << row.name;
        EXPECT_NEAR(*diarizer.modelFrameHz(), 10.0, 1e-5) << row.name;
        // 10 real feature frames: two audio chunks and the analysis window's reach.
        EXPECT_FALSE(diarizer.process(lseendTone(samplesPerChunk + 96))) << row.name;
        EXPECT_EQ(diarizer.framesFedToModel(), 0) << row.name;
        auto const update = diarizer.process(lseendTone(samplesPerChunk));
        // The first call's 1,376 samples are not enough for a chunk. The second brings the total
        // to 2,656, and exactly one chunk of 4 frames is fed.
        EXPECT_EQ(diarizer.framesFedToModel(), 4) << row.name;
        EXPECT_EQ(diarizer.numFramesProcessed(), row.firstFrames) << row.name;
        // A chunk can be fed and still give no update, when all of its rows fall to the delay.
        EXPECT_EQ(update.has_value(), row.firstFrames > 0) << row.name;
    }
}

// The first call brings out the frames held back by the delay. A second one finds nothing left,
// returns nothing and must not add frames again.
TEST(LSEENDDiarizer, FinalizingFlushesTheDelayOnce)
{
    LSEENDDiarizer diarizer(designedLSEEND());
    diarizer.process(lseendTone(10 * samplesPerChunk + 640));
    auto const streamed = diarizer.numFramesProcessed();
    EXPECT_TRUE(diarizer.finalizeSession());
    EXPECT_TRUE(diarizer.isFinalized());
    EXPECT_GT(diarizer.numFramesProcessed(), streamed);
    auto const frames = diarizer.numFramesProcessed();
    EXPECT_FALSE(diarizer.finalizeSession());
    EXPECT_EQ(diarizer.numFramesProcessed(), frames);
    EXPECT_TRUE(diarizer.isFinalized());
}

// A frame spans 1280 / 4 = 320 samples, and a part of a frame at the end counts as a whole one:
// 13,440 samples give 42 frames, 12,801 give 41 and 700 give 3. The silence used for flushing must
// not show up as further frames, however long the delay is.
TEST(LSEENDDiarizer, TheEndOfAStreamBringsOutEveryRealFrameAndNoMore)
{
    struct Row {
        char const* name;
        char const* model;
        std::int64_t samples;
        std::int64_t frames;
    };
    for (auto const& row : {
             Row { "mid chunk", "LSEEND_small", 10 * samplesPerChunk + 640, 42 },
             Row { "on a chunk boundary", "LSEEND_small", 10 * samplesPerChunk, 40 },
             Row { "one frame past a boundary", "LSEEND_small", 10 * samplesPerChunk + 1, 41 },
             Row { "no delay, on a boundary", "LSEEND_noDelay", 10 * samplesPerChunk, 40 },
             Row { "delay over a chunk, on a boundary", "LSEEND_longDelay", 10 * samplesPerChunk, 40 },
             Row { "delay over a chunk, under one chunk", "LSEEND_longDelay", 700, 3 },
         }) {
        LSEENDDiarizer streaming(designedLSEEND(row.model));
        streaming.process(lseendTone(row.samples));
        streaming.finalizeSession();
        EXPECT_EQ(streaming.numFramesProcessed(), row.frames) << row.name;
        auto const predictions = streaming.timeline()->finalizedPredictions();
        // The predictions are stored flat, 4 slots to a frame.
        ASSERT_EQ(predictions.size(), static_cast<std::size_t>(row.frames * 4)) << row.name;
        // Where the model's rows are not delayed, the last kept row is the last real frame, heard.
        if (std::string(row.model) == "LSEEND_noDelay") {
            EXPECT_GT(predictions.back(), 0.0f) << row.name;
        }

        // The whole recording in one call must match the stream value for value, not only in its
        // length.
        LSEENDDiarizer whole(designedLSEEND(row.model));
        whole.processComplete(lseendTone(row.samples), std::nullopt, std::nullopt, true, {});
        EXPECT_EQ(whole.timeline()->finalizedPredictions(), predictions) << row.name;
    }
}

TEST(LSEENDDiarizer, AWholeRecordingReportsEachChunkAndHoldsBackTheDelayUnlessFinalized)
{
    LSEENDDiarizer diarizer(designedLSEEND());
    auto const audio = lseendTone(10 * samplesPerChunk);
    std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t>> calls;
    auto const timeline = diarizer.processComplete(audio, std::nullopt, std::nullopt, false,
        [&](std::int64_t done, std::int64_t total, std::int64_t n) { calls.emplace_back(done, total, n); });
    EXPECT_EQ(timeline, diarizer.timeline());
    ASSERT_FALSE(calls.empty());
    // Progress comes once a chunk: samples done, the total, and the chunk's number from 1. The
    // second call, for example, reports 2,560 done, and the total stays the same throughout.
    for (std::size_t i = 0; i < calls.size(); ++i)
        EXPECT_EQ(calls[i],
            std::make_tuple(static_cast<std::int64_t>(i + 1) * samplesPerChunk,
                static_cast<std::int64_t>(calls.size()) * samplesPerChunk, static_cast<std::int64_t>(i + 1)));
    auto const held = timeline->numFinalizedFrames();
    // Each chunk gives 4 rows and the first loses 2 to the delay. Without finalizing, nothing
    // makes up for those 2, so 9 chunks would give 34 frames.
    EXPECT_EQ(held, static_cast<std::int64_t>(calls.size()) * 4 - 2);
    EXPECT_FALSE(diarizer.isFinalized());

    diarizer.processComplete(audio, std::nullopt, std::nullopt, true, {});
    EXPECT_TRUE(diarizer.isFinalized());
    EXPECT_GT(diarizer.timeline()->numFinalizedFrames(), held);
    // Finalizing leaves no frame tentative.
    EXPECT_EQ(diarizer.timeline()->numTentativeFrames(), 0);
}

// After cleanup the results can still be read, though the model is gone and processing throws.
// Initializing with a new model starts another timeline, without the speaker set before and with
// the new model's slot count and frame length.
TEST(LSEENDDiarizer, CleanupKeepsTheTimelineAndInitializeReplacesIt)
{
    LSEENDDiarizer diarizer(designedLSEEND());
    diarizer.timeline()->upsertSpeaker(std::string("A"), 1);
    diarizer.process(lseendTone(8 * samplesPerChunk));
    auto const frames = diarizer.numFramesProcessed();
    diarizer.cleanup();
    EXPECT_FALSE(diarizer.isAvailable());
    EXPECT_FALSE(diarizer.targetSampleRate());
    EXPECT_EQ(diarizer.numFramesProcessed(), frames);
    EXPECT_THROW(diarizer.process(), LSEENDError);

    auto const old = diarizer.timeline();
    diarizer.initialize(designedLSEEND());
    EXPECT_NE(diarizer.timeline(), old);
    EXPECT_TRUE(diarizer.timeline()->speakers().empty());
    EXPECT_EQ(diarizer.timeline()->config().numSpeakers, 4);
    EXPECT_NEAR(diarizer.timeline()->config().frameDurationSeconds, 0.1f, 1e-7);
}

TEST(LSEENDDiarizerEnrollment, NamesTheBestFreeSlotAndOnlyOverwritesWhenAllowed)
{
    LSEENDDiarizer diarizer(designedLSEEND());
    auto const voice = lseendTone(6 * samplesPerChunk);
    // The designed model favours the highest slot: 3, then 2, 1, 0 as the higher ones are named.
    auto const a = diarizer.enrollSpeaker(voice, std::nullopt, "A", false);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->index(), 3);
    // The enrolment's audio does not count as part of the stream: no segment remains and the count
    // of frames fed starts at 0.
    EXPECT_FALSE(diarizer.timeline()->hasSegments());
    EXPECT_EQ(diarizer.framesFedToModel(), 0);
    // These fill slots 2, 1 and 0, so that no free slot is left for E.
    for (auto const* name : { "B", "C", "D" })
        ASSERT_TRUE(diarizer.enrollSpeaker(voice, std::nullopt, name, false)) << name;

    diarizer.process(lseendTone(4 * samplesPerChunk));
    auto const before = diarizer.timeline()->takeSnapshot();
    auto const fed = diarizer.framesFedToModel();
    // With every slot named and overwriting not allowed, the call gives back nothing. The
    // predictions, the count of frames fed and the name in slot 3 must be as they were, although
    // the stream was already running.
    EXPECT_FALSE(diarizer.enrollSpeaker(voice, std::nullopt, "E", false));
    auto const after = diarizer.timeline()->takeSnapshot();
    EXPECT_EQ(after.finalizedPredictions, before.finalizedPredictions);
    EXPECT_EQ(diarizer.framesFedToModel(), fed);
    EXPECT_EQ(diarizer.timeline()->speakers().at(3)->name(), "A");

    // With overwriting allowed, the best slot is taken even though it has a name: slot 3 goes from
    // A to E, and the number of speakers stays at 4.
    auto const renamed = diarizer.enrollSpeaker(voice, std::nullopt, "E", true);
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->index(), 3);
    EXPECT_EQ(renamed->name(), "E");
    EXPECT_EQ(diarizer.timeline()->speakers().size(), 4u);
}

TEST(LSEENDDiarizerEnrollment, WithoutSpeechEverythingStaysAsItWasWithAWarningMidSession)
{
    auto const sink = std::make_shared<lumora::CapturingLogSink>();
    lumora::ScopedLogSink const scope { sink };
    LSEENDDiarizer diarizer(designedLSEEND());
    LSEENDDiarizer twin(designedLSEEND());
    // Both get the same name and the same audio, so any later difference can only come from the
    // failed enrolment.
    for (auto* d : { &diarizer, &twin }) {
        d->timeline()->upsertSpeaker(std::string("A"), 1);
        d->process(lseendTone(8 * samplesPerChunk));
    }
    ASSERT_TRUE(diarizer.timeline()->hasSegments());
    // Silence after sound is quiet to the designed model: no slot speaks.
    EXPECT_FALSE(diarizer.enrollSpeaker(std::vector<float>(6 * samplesPerChunk, 0.0f), std::nullopt, "B", false));
    auto const lines = sink->messages();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                  "Enrolling speaker mid session. The timeline will be reset if successful."),
        lines.end());
    // The warning speaks of a reset, but only for a successful enrolment. After this failed one,
    // timeline, speakers and frame count must equal the twin's.
    EXPECT_EQ(diarizer.timeline()->finalizedPredictions(), twin.timeline()->finalizedPredictions());
    EXPECT_EQ(diarizer.timeline()->speakers().size(), twin.timeline()->speakers().size());
    EXPECT_EQ(diarizer.timeline()->speakers().at(1)->name(), "A");
    EXPECT_EQ(diarizer.framesFedToModel(), twin.framesFedToModel());
    // The stream goes on exactly as if no enrolment had been tried.
    diarizer.process(lseendTone(3 * samplesPerChunk));
    twin.process(lseendTone(3 * samplesPerChunk));
    EXPECT_EQ(diarizer.timeline()->finalizedPredictions(), twin.timeline()->finalizedPredictions());
}

TEST(LSEENDDiarizerEnrollment, WithoutANameTheBestSlotIsTakenAndLeftUnnamed)
{
    LSEENDDiarizer diarizer(designedLSEEND());
    auto const voice = lseendTone(6 * samplesPerChunk);
    auto const first = diarizer.enrollSpeaker(voice, std::nullopt, std::nullopt, false);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->index(), 3);
    EXPECT_FALSE(first->name());
    // Overwriting is allowed here, so A goes to the best slot, 3, which the unnamed enrolment
    // above has already taken.
    ASSERT_TRUE(diarizer.enrollSpeaker(voice, std::nullopt, "A", true));
    // The recordings brought up every slot, so with no name every slot counts as taken: the best of them, A's,
    // loses its name, since no name is the name given.
    ASSERT_EQ(diarizer.timeline()->speakers().size(), 4u);
    auto const taken = diarizer.enrollSpeaker(voice, std::nullopt, std::nullopt, false);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->index(), 3);
    EXPECT_FALSE(diarizer.timeline()->speakers().at(3)->name());
}

// Without a rate the samples count as being at the model's own 8 kHz. The other rows pass a rate,
// and the audio must come out with the same length in frames.
TEST(LSEENDDiarizer, AModelAt8kHzTakesAudioAtAnyRate)
{
    auto const model = designedLSEEND("LSEEND_8kHz");
    EXPECT_EQ(model->metadata().nFFT(), 256);
    struct Row {
        char const* name;
        std::optional<double> rate;
    };
    for (auto const& row : { Row { "its own", std::nullopt }, Row { "8000.0", 8000.0 }, Row { "16 kHz", 16000.0 },
             Row { "44.1 kHz", 44100.0 } }) {
        LSEENDDiarizer diarizer(model);
        EXPECT_EQ(diarizer.targetSampleRate(), 8000) << row.name;
        // Two seconds: 100 frames of 160 samples at 8 kHz.
        auto const count = static_cast<std::int64_t>(2.0 * row.rate.value_or(8000.0));
        diarizer.process(lseendTone(count), row.rate);
        diarizer.finalizeSession();
        // One frame of tolerance leaves room for what resampling does at the ends.
        EXPECT_NEAR(static_cast<double>(diarizer.numFramesProcessed()), 100.0, 1.0) << row.name;
    }
}

// All three ways in must refuse the audio as a whole. The twin, which never sees the bad audio,
// shows that not even the 700 good samples before the bad one were kept.
TEST(LSEENDDiarizer, ASampleThatIsNotFiniteIsRefusedWithNothingTakenIn)
{
    LSEENDDiarizer diarizer(designedLSEEND());
    LSEENDDiarizer twin(designedLSEEND());
    diarizer.process(lseendTone(4 * samplesPerChunk));
    twin.process(lseendTone(4 * samplesPerChunk));
    auto const before = diarizer.timeline()->finalizedPredictions();
    for (float const bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() }) {
        auto audio = lseendTone(2 * samplesPerChunk);
        audio[700] = bad;
        // thrownBy throws an error of its own when the call throws none, so audio that is accepted
        // fails the test too.
        auto const kindOf = [](auto&& call) { return thrownBy<LSEENDError>(call).kind(); };
        EXPECT_EQ(kindOf([&] { diarizer.process(audio); }), LSEENDError::Kind::invalidAudioData);
        EXPECT_EQ(kindOf([&] { diarizer.enrollSpeaker(audio, std::nullopt, "A", false); }),
            LSEENDError::Kind::invalidAudioData);
        EXPECT_EQ(kindOf([&] { diarizer.processComplete(audio, std::nullopt, std::nullopt, true, {}); }),
            LSEENDError::Kind::invalidAudioData);
    }
    EXPECT_EQ(diarizer.timeline()->finalizedPredictions(), before);
    diarizer.process(lseendTone(3 * samplesPerChunk));
    twin.process(lseendTone(3 * samplesPerChunk));
    EXPECT_EQ(diarizer.timeline()->finalizedPredictions(), twin.timeline()->finalizedPredictions());
}

TEST(LSEENDDiarizerEnrollment, TheStreamAfterAnEnrolmentStartsAtItsFirstSample)
{
    // The voice-aware model, whose chunks are a second long: the silence flushing the enrolment fills most of one.
    auto const& models = LSEENDTestModels::shared();
    LSEENDDiarizer diarizer(designedLSEEND("LSEEND_voices"));
    auto const enrolled = diarizer.enrollSpeaker(models.render({ { 0, 1.0, 3.5 } }, 3.6), std::nullopt, "A", false);
    ASSERT_TRUE(enrolled);
    diarizer.process(models.render({ { 0, 2.0, 4.0 } }, 6.0));
    diarizer.finalizeSession();
    // Looked up by the slot that the enrolment gave back, since the test does not fix which slot
    // the voice gets.
    auto const segments = diarizer.timeline()->speakers().at(enrolled->index())->finalizedSegments();
    ASSERT_EQ(segments.size(), 1u);
    // The voice runs from second 2 to second 4, and at 10 frames a second that is frames 20 to 40.
    // If silence left over from the enrolment came first, both ends would move later.
    EXPECT_NEAR(static_cast<double>(segments[0].startFrame), 20.0, 1.0);
    EXPECT_NEAR(static_cast<double>(segments[0].endFrame), 40.0, 1.0);
    // Six seconds make exactly 60 frames. None come from the enrolment's own audio or from the
    // silence after it.
    EXPECT_EQ(diarizer.numFramesProcessed(), 60);
}

TEST(LSEENDDiarizerEnrollment, AFailureLeavesTheStreamAsItWas)
{
    // The failing model refuses its third chunk, which the enrolment runs.
    LSEENDDiarizer diarizer(designedLSEEND("LSEEND_failing"));
    // The same amounts as in the first-chunk test above: 2,656 samples, enough for one chunk and
    // no more.
    diarizer.process(lseendTone(samplesPerChunk + 96 + samplesPerChunk));
    ASSERT_EQ(diarizer.framesFedToModel(), 4);
    auto const predictions = diarizer.timeline()->finalizedPredictions();
    auto const scale = diarizer.timeline()->numFinalizedFrames();
    // The model's own error comes through unchanged, and the frame counts and predictions are then
    // checked against the values taken before the call.
    EXPECT_THROW(diarizer.enrollSpeaker(lseendTone(6 * samplesPerChunk), std::nullopt, "A", false),
        lumora::coreml::MLModelError);
    EXPECT_EQ(diarizer.framesFedToModel(), 4);
    EXPECT_EQ(diarizer.timeline()->numFinalizedFrames(), scale);
    EXPECT_EQ(diarizer.timeline()->finalizedPredictions(), predictions);
    // The model state and the queues are back too: the stream's second chunk runs as the model's second.
    auto const update = diarizer.process(lseendTone(samplesPerChunk));
    ASSERT_TRUE(update);
    // The second chunk adds all 4 of its rows, because the delay is taken off the first chunk
    // only. A stream that had been started over would lose rows to the delay again.
    EXPECT_EQ(diarizer.timeline()->numFinalizedFrames(), scale + 4);
}

} // namespace
} // namespace velquor
