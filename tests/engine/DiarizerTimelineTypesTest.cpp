/*
 * Checks the value types a timeline works with, without running one. Configurations turn seconds
 * into whole frames and refuse values that have no frame count. Segments are compared, sorted and
 * merged, and chunk results look values up by slot and by frame within the chunk. Speakers keep
 * finalized and tentative segments in two lists, which append, popLast, finalize and rollback work
 * on together.
 */
#include "engine/diarization/timeline/DiarizerChunkResult.hpp"
#include "engine/diarization/timeline/DiarizerSpeaker.hpp"
#include "engine/diarization/timeline/DiarizerTimelineConfig.hpp"
#include "engine/diarization/timeline/DiarizerTimelineError.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace velquor {
namespace {

TEST(DiarizerTimelineConfig, PresetsAndAbsentValues)
{
    auto const preset = DiarizerTimelineConfig::sortformerDefault;
    DiarizerTimelineConfig const expected { 4, 0.08F, 0.5F, 0.5F, 0, 0, 0, 0, std::nullopt,
        DiarizerActivityType::sigmoids, true };
    EXPECT_EQ(preset, expected);
    EXPECT_EQ(DiarizerTimelineConfig::defaults(4, 0.08F), expected);
    auto const absent = DiarizerTimelineConfig::frames();
    EXPECT_EQ(absent.numSpeakers, 1);
    EXPECT_FLOAT_EQ(absent.frameDurationSeconds, 0.08F);
    // At 80 ms a frame, 0.08 s is one frame and 0.16 s two. 0.2 s comes to 2.5 frames and is
    // rounded to 3.
    auto const inSeconds = DiarizerTimelineConfig::seconds(std::nullopt, std::nullopt, 0.5F, 0.5F, 0.08F, 0.16F, 0.2F);
    EXPECT_EQ(inSeconds.onsetPadFrames, 1);
    EXPECT_EQ(inSeconds.offsetPadFrames, 2);
    EXPECT_EQ(inSeconds.minFramesOn, 3);
}

TEST(DiarizerTimelineConfig, DurationsRoundHalvesAwayFromZero)
{
    struct Row {
        char const* name;
        float seconds;
        float frameDuration;
        std::int64_t frames;
    };
    // The two halves rule out other roundings: half to even would turn 2.5 into 2, and adding 0.5
    // before rounding down would turn -2.5 into -2.
    for (auto const& row : { Row { "half up", 2.5F, 1.0F, 3 }, Row { "half down", -2.5F, 1.0F, -3 },
             Row { "0.2 s of 80 ms", 0.2F, 0.08F, 3 }, Row { "0.12 s of 80 ms", 0.12F, 0.08F, 2 } }) {
        auto config = DiarizerTimelineConfig::defaults(1, row.frameDuration);
        config.setMinDurationOn(row.seconds);
        EXPECT_EQ(config.minFramesOn, row.frames) << row.name;
    }
    auto config = DiarizerTimelineConfig::sortformerDefault;
    config.setMinDurationOn(0.2F);
    // Only the frame count is stored, so 0.2 s reads back as three frames, or 0.24 s.
    EXPECT_EQ(config.minDurationOn(), 3.0F * 0.08F);
    EXPECT_FLOAT_EQ(config.minDurationOn(), 0.24F);
}

TEST(DiarizerTimelineConfig, ValuesWithoutAFrameCountOrOutsideTheLimitsAreRefused)
{
    auto const infinity = std::numeric_limits<float>::infinity();
    // NaN and the infinities have no frame count, and 1e30 s has one far beyond 64 bits.
    // Converting such a float to an integer is undefined in C++, so the check must come before the
    // conversion.
    for (float const seconds : { std::nanf(""), infinity, -infinity, 1e30F }) {
        auto config = DiarizerTimelineConfig::sortformerDefault;
        // An unusual value set beforehand shows that a refused setter leaves the field as it was.
        config.minFramesOff = 7;
        EXPECT_THROW(config.setMinDurationOff(seconds), std::invalid_argument) << seconds;
        EXPECT_EQ(config.minFramesOff, 7);
        EXPECT_THROW(DiarizerSegment::fromTimes(0, seconds, 1, true, 0.08F, 1), std::invalid_argument);
    }
    // Caught by hand because EXPECT_THROW alone wouldn't show that the message names the offending
    // field.
    try {
        DiarizerTimelineConfig::frames(0);
        FAIL() << "no slots accepted";
    } catch (std::invalid_argument const& error) {
        EXPECT_NE(std::string(error.what()).find("numSpeakers"), std::string::npos);
    }
    try {
        DiarizerTimelineConfig::frames(2, 0.08F, 0.5F, 0.5F, 0, 0, 0, 0, DiarizerActivityType::sigmoids, -1);
        FAIL() << "negative store accepted";
    } catch (std::invalid_argument const& error) {
        EXPECT_NE(std::string(error.what()).find("maxStoredFrames"), std::string::npos);
    }
}

TEST(DiarizerActivityType, LogitsAreClampedLogOdds)
{
    auto const logit = evaluationFunction(DiarizerActivityType::logits);
    EXPECT_FLOAT_EQ(logit(0.5F), 0.0F);
    // Inputs are held between 0.000001 and 0.999999, so 0 and 1 give finite values: ln(0.000001 /
    // 0.999999) is about -13.8, not minus infinity.
    EXPECT_EQ(logit(1.0F), logit(0.999999F));
    EXPECT_EQ(logit(0.0F), logit(0.000001F));
    EXPECT_LT(logit(0.0F), -13.0F);
    EXPECT_EQ(evaluationFunction(DiarizerActivityType::sigmoids)(0.3F), 0.3F);
}

TEST(DiarizerSegment, TouchingSegmentsOverlapAndAbsorbWeighsByLength)
{
    DiarizerSegment first(0, 0, 2, true, 0.08F, 0.8F);
    // Starts at frame 2, where the first segment ends. Ends are exclusive, so they share no frame,
    // yet touching counts as overlapping; a start at 3 leaves a gap and doesn't.
    DiarizerSegment const touching(0, 2, 5, true, 0.08F, 0.1F);
    DiarizerSegment const apart(0, 3, 5, false, 0.08F, 0.4F);
    EXPECT_TRUE(first.overlaps(touching));
    EXPECT_FALSE(first.overlaps(apart));
    auto const id = first.id();
    // Each activity is weighted by its own segment's length: (0.8 * 2 + 0.4 * 2) / 4 = 0.6. Gap
    // frame 2 is covered by the new span but has no weight. The id and the finalized flag stay
    // those of the absorbing segment, although the other is tentative.
    first.absorb(apart);
    EXPECT_EQ(first.startFrame, 0);
    EXPECT_EQ(first.endFrame, 5);
    EXPECT_FLOAT_EQ(first.activity, 0.6F);
    EXPECT_EQ(first.id(), id);
    EXPECT_TRUE(first.isFinalized);

    // Two empty segments have a total length of 0, so a weighted mean would divide by zero; the
    // activity becomes 0 instead.
    DiarizerSegment empty(1, 4, 4, true, 0.08F, 0.9F);
    empty.absorb(DiarizerSegment(1, 4, 4, true, 0.08F, 0.7F));
    EXPECT_EQ(empty.activity, 0.0F);
    EXPECT_EQ(first.speakerLabel(), "Speaker 0");
    EXPECT_FLOAT_EQ(first.duration(), 0.4F);
}

TEST(DiarizerSegment, EqualityIgnoresActivityAndSortingGoesByStartEndSlot)
{
    DiarizerSegment const a(1, 3, 6, true, 0.08F, 0.9F);
    DiarizerSegment const b(1, 3, 6, false, 0.08F, 0.1F);
    EXPECT_EQ(a, b);
    EXPECT_NE(a.id(), b.id());
    // Slot 3 starts first. The rest start at 3, so the end puts slot 0 (7) last, and the slot
    // number settles the tie between 1 and 2.
    std::vector<DiarizerSegment> segments { { 2, 3, 6, true, 0.08F, 1 }, { 0, 3, 7, true, 0.08F, 1 },
        { 1, 3, 6, true, 0.08F, 1 }, { 3, 1, 9, true, 0.08F, 1 } };
    std::sort(segments.begin(), segments.end());
    std::vector<std::int64_t> slots;
    for (auto const& segment : segments)
        slots.push_back(segment.speakerIndex);
    EXPECT_EQ(slots, (std::vector<std::int64_t> { 3, 1, 2, 0 }));
    EXPECT_TRUE(segments[0] < segments[1]);
    EXPECT_TRUE(segments[2] >= segments[1]);
}

TEST(DiarizerChunkResult, LookUpsPastTheirPartGiveZero)
{
    // Two finalized frames and one tentative frame for two slots, starting at frame 10, so the
    // tentative part starts at 12. Look-ups take the slot, the frame within that part and the slot
    // count: slot 1 in frame 1 is element 1 * 2 + 1 = 3.
    DiarizerChunkResult const chunk(10, { 0.1F, 0.2F, 0.3F, 0.4F }, 2, { 0.7F, 0.8F }, 1);
    EXPECT_EQ(chunk.tentativeStartFrame(), 12);
    EXPECT_EQ(chunk.probability(1, 1, 2), 0.4F);
    EXPECT_EQ(chunk.probability(0, 2, 2), 0.0F);
    // Slot 2 would land on element 2, which is slot 0 of the next frame. A check of the list's
    // length alone would return 0.3, so the slot needs its own check.
    EXPECT_EQ(chunk.probability(2, 0, 2), 0.0F);
    EXPECT_EQ(chunk.tentativeProbability(1, 0, 2), 0.8F);
    EXPECT_EQ(chunk.tentativeProbability(0, 1, 2), 0.0F);
}

TEST(DiarizerSpeaker, PopLastTakesTentativeFirstThenFinalized)
{
    DiarizerSpeaker speaker(lumora::UUID::random(), 2);
    EXPECT_EQ(speaker.description(), "Speaker 2");
    EXPECT_FALSE(speaker.popLast());
    speaker.append(DiarizerSegment(2, 0, 4, true, 0.08F, 1));
    auto const popped = speaker.popLast();
    ASSERT_TRUE(popped);
    EXPECT_EQ(popped->endFrame, 4);
    EXPECT_FALSE(speaker.hasSegments());

    // append picks the list by the segment's flag, so this one and the next end up in different
    // lists. Speech frames count both: 4 + 3 = 7.
    speaker.append(DiarizerSegment(2, 0, 4, true, 0.08F, 1));
    speaker.append(DiarizerSegment(2, 6, 9, false, 0.08F, 1));
    EXPECT_EQ(speaker.numSpeechFrames(), 7);
    EXPECT_EQ(speaker.popLast()->startFrame, 6);
    EXPECT_EQ(speaker.finalizedSegmentCount(), 1U);
    speaker.rename("Ada");
    EXPECT_EQ(speaker.description(), "Ada");
}

TEST(DiarizerSpeaker, PopLastIfRemovesOnlyWhatThePredicateAccepts)
{
    DiarizerSpeaker speaker(lumora::UUID::random(), 0);
    speaker.appendFinalized(DiarizerSegment(0, 0, 4, true, 0.08F, 1));
    speaker.appendTentative(DiarizerSegment(0, 5, 8, false, 0.08F, 1));
    // The predicate sees only the last segment, the tentative one from 5. The finalized one from 0
    // would match but isn't searched for.
    EXPECT_FALSE(speaker.popLastIf([](DiarizerSegment const& last) { return last.startFrame < 5; }));
    EXPECT_EQ(speaker.segmentCount(), 2U);
    // A throwing predicate passes through with both segments still in place, so removal has to
    // wait until the predicate has answered.
    EXPECT_THROW(speaker.popLastIf([](DiarizerSegment const&) -> bool { throw std::runtime_error("refused"); }),
        std::runtime_error);
    EXPECT_EQ(speaker.segmentCount(), 2U);
    auto const taken = speaker.popLastIf([](DiarizerSegment const& last) { return last.startFrame == 5; });
    ASSERT_TRUE(taken);
    EXPECT_FALSE(taken->isFinalized);
    EXPECT_EQ(speaker.tentativeSegmentCount(), 0U);
}

TEST(DiarizerSpeaker, FinalizeMovesTentativeSegmentsUnchanged)
{
    DiarizerSpeaker speaker(lumora::UUID::random(), 1, "Bo");
    speaker.appendTentative(DiarizerSegment(1, 2, 3, false, 0.08F, 1));
    auto const before = speaker.takeSnapshot();
    speaker.finalize();
    auto const finalized = speaker.finalizedSegments();
    ASSERT_EQ(finalized.size(), 1U);
    EXPECT_FALSE(finalized[0].isFinalized);
    speaker.rename("Cy");
    // Both rollbacks bring the segment lists back. The flag decides only whether the present name
    // survives or the snapshot's name returns.
    speaker.rollback(before, true);
    EXPECT_EQ(speaker.name(), "Cy");
    EXPECT_EQ(speaker.tentativeSegmentCount(), 1U);
    speaker.rollback(before, false);
    EXPECT_EQ(speaker.name(), "Bo");
}

TEST(DiarizerTimelineError, DescriptionsNameTheListTheCountAndTheSlots)
{
    // The factories take the number of values first and the slot count second; swapped arguments
    // would show up in the text.
    EXPECT_STREQ(DiarizerTimelineError::misalignedFinalizedPredictions(10, 4).what(),
        "The number of finalized predictions (10) isn't a multiple of the speaker count (4).");
    EXPECT_STREQ(DiarizerTimelineError::misalignedTentativePredictions(7, 2).what(),
        "The number of tentative predictions (7) isn't a multiple of the speaker count (2).");
}

} // namespace
} // namespace velquor
