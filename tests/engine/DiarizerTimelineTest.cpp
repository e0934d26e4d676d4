/*
 * Feeds DiarizerTimeline chunks of per-frame speaker activity and checks the segments, frame
 * counts and speakers that come out. addPredictions takes a list of final frames and a list of
 * tentative ones, each laid out frame by frame with one value per slot. The next chunk replaces
 * the tentative frames, so several tests send a second chunk or call finalize to see what becomes
 * of an open segment. Segment ends are exclusive, and frame numbers run on from chunk to chunk.
 * Later tests cover speaker slots, snapshots, rollback, rebuilding and readers on other threads.
 */
#include "engine/diarization/timeline/DiarizerTimeline.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <future>
#include <stdexcept>
#include <tuple>
#include <vector>

namespace velquor {
namespace {

using TimelineSpan = std::tuple<std::int64_t, std::int64_t, std::int64_t>; // slot, start, end

// Reduces segments to slot, start and end so that whole lists compare in one EXPECT_EQ. Activity,
// id and the finalized flag are lost here and need checks of their own.
std::vector<TimelineSpan> spans(std::vector<DiarizerSegment> const& segments)
{
    std::vector<TimelineSpan> result;
    for (auto const& segment : segments)
        result.emplace_back(segment.speakerIndex, segment.startFrame, segment.endFrame);
    return result;
}

// One slot makes a prediction list read as one value per frame. Both thresholds are 0.5, pads and
// minimums count frames, and their zero defaults leave runs unshaped. maxStored limits the
// finalized frames kept for look-up; nullopt keeps them all.
DiarizerTimelineConfig oneSlot(std::int64_t onPad = 0, std::int64_t offPad = 0, std::int64_t minOn = 0,
    std::int64_t minOff = 0, std::optional<std::int64_t> maxStored = std::nullopt, bool store = true)
{
    return DiarizerTimelineConfig::frames(
        1, 0.08F, 0.5F, 0.5F, onPad, offPad, minOn, minOff, DiarizerActivityType::sigmoids, maxStored, store);
}

// Ordered comparisons with NaN are false, so a run has to end on "not at or above the offset"; a
// check for "below the offset" would let NaN carry it on.
float const missingValue = std::nanf("");

TEST(DiarizerTimeline, OneRunBecomesOneFinalizedSegmentWithItsMeanActivity)
{
    DiarizerTimeline timeline(oneSlot());
    // Frames 1 and 2 are above 0.5 and frame 3 closes the run, which gives 1 to 3 with a mean of
    // (0.7 + 0.6) / 2 = 0.65.
    auto const update = timeline.addPredictions({ 0.2F, 0.7F, 0.6F, 0.3F }, {});
    EXPECT_EQ(spans(update.finalizedSegments), (std::vector<TimelineSpan> { { 0, 1, 3 } }));
    // Stops the test on an empty list, because the next lines index element 0.
    ASSERT_EQ(update.finalizedSegments.size(), 1U);
    EXPECT_FLOAT_EQ(update.finalizedSegments[0].activity, 0.65F);
    EXPECT_TRUE(update.finalizedSegments[0].isFinalized);
    EXPECT_TRUE(update.tentativeSegments.empty());
    EXPECT_EQ(timeline.numFinalizedFrames(), 4);
    // Nobody called upsertSpeaker: the segment itself brought a speaker into slot 0.
    EXPECT_EQ(timeline.speakers().at(0)->finalizedSegmentCount(), 1U);
    EXPECT_EQ(timeline.probability(0, 1), 0.7F);
    // Arguments are slot, then frame. Frame 4 is one past the end, and slots -1 and 1 lie outside
    // the single slot 0; each gives NaN instead of throwing.
    EXPECT_TRUE(std::isnan(timeline.probability(0, 4)));
    EXPECT_TRUE(std::isnan(timeline.probability(-1, 1)));
    EXPECT_TRUE(std::isnan(timeline.probability(1, 1)));
}

TEST(DiarizerTimeline, APaddedSegmentNearTheBlockEndStaysTentativeUntilTheNextChunk)
{
    // The run covers 1 to 3, and an onset pad of 1 and an offset pad of 2 widen it to 0 to 5. A
    // run starting at frame 6, the first of the next chunk, would be padded back to 5 and touch
    // this end, so the segment can't be final yet.
    DiarizerTimeline timeline(oneSlot(1, 2));
    auto const first = timeline.addPredictions({ 0, 0.9F, 0.9F, 0, 0, 0 }, {});
    EXPECT_TRUE(first.finalizedSegments.empty());
    EXPECT_EQ(spans(first.tentativeSegments), (std::vector<TimelineSpan> { { 0, 0, 5 } }));
    EXPECT_FLOAT_EQ(first.tentativeSegments[0].activity, 0.9F);
    EXPECT_EQ(timeline.speakers().at(0)->tentativeSegmentCount(), 1U);

    // Four silent frames put the end of the block at 10, out of reach of the segment ending at 5.
    // It is reported again, now as finalized.
    auto const second = timeline.addPredictions({ 0, 0, 0, 0 }, {});
    EXPECT_EQ(spans(second.finalizedSegments), (std::vector<TimelineSpan> { { 0, 0, 5 } }));
    EXPECT_TRUE(second.tentativeSegments.empty());
    auto const speaker = timeline.speakers().at(0);
    // The tentative copy is replaced by the finalized one, so the speaker doesn't hold the segment
    // twice.
    EXPECT_EQ(speaker->finalizedSegmentCount(), 1U);
    EXPECT_EQ(speaker->tentativeSegmentCount(), 0U);
}

TEST(DiarizerTimeline, ThresholdsPadsAndMinimumsShapeTheSegments)
{
    struct Row {
        char const* name;
        DiarizerTimelineConfig config;
        std::vector<float> values;
        std::vector<TimelineSpan> finalized;
    };
    // A run starts only above the onset but lasts while values are at or above the offset: in 0.6,
    // 0.5, 0.4 the 0.5 can hold the run but couldn't open it, hence 0 to 2. In the last row the
    // run at frame 3 lies one frame after the pending segment and would join it to give 0 to 4.
    // With one frame it is under the minimum of two, so it is dropped before any joining.
    std::vector<Row> const rows {
        { "a value at the onset threshold starts nothing", oneSlot(), { 0.5F, 0.5F, 0.5F, 0 }, {} },
        { "a value at the offset threshold keeps the run", oneSlot(), { 0.6F, 0.5F, 0.4F, 0 }, { { 0, 0, 2 } } },
        { "NaN ends a run and starts none", oneSlot(), { 0.6F, missingValue, missingValue, 0.6F, 0, 0 },
            { { 0, 0, 1 }, { 0, 3, 4 } } },
        { "a run of two frames is under a minimum of three", oneSlot(0, 0, 3), { 0, 0.9F, 0.9F, 0, 0 }, {} },
        { "a run of three frames meets a minimum of three", oneSlot(0, 0, 3), { 0, 0.9F, 0.9F, 0.9F, 0, 0 },
            { { 0, 1, 4 } } },
        { "a gap of two joins under minFramesOff 2", oneSlot(0, 0, 0, 2), { 0.9F, 0.9F, 0, 0, 0.9F, 0, 0, 0, 0, 0 },
            { { 0, 0, 5 } } },
        { "a gap of three splits under minFramesOff 2", oneSlot(0, 0, 0, 2), { 0.9F, 0.9F, 0, 0, 0, 0.9F, 0, 0, 0, 0 },
            { { 0, 0, 2 }, { 0, 5, 6 } } },
        { "a short run after a pending segment leaves it as it was", oneSlot(0, 0, 2, 2),
            { 0.9F, 0.9F, 0, 0.9F, 0, 0, 0, 0, 0 }, { { 0, 0, 2 } } },
    };
    for (auto const& row : rows) {
        // A fresh timeline for each row keeps frame numbers starting at 0 and carries no pending
        // segment over.
        DiarizerTimeline timeline(row.config);
        auto const update = timeline.addPredictions(row.values, {});
        EXPECT_EQ(spans(update.finalizedSegments), row.finalized) << row.name;
        // The rows with minFramesOff 2 end in enough silence to take their last segment beyond
        // joining distance; with fewer zeros it would still be tentative here.
        EXPECT_TRUE(update.tentativeSegments.empty()) << row.name;
    }
}

TEST(DiarizerTimeline, APendingSegmentWithinTheHorizonWaitsAndJoinsATentativeRun)
{
    DiarizerTimeline timeline(oneSlot(0, 0, 0, 2));
    // Ends at 3, one frame before the end of a block of 5: a run two frames on could still join it.
    auto const first = timeline.addPredictions({ 0, 0.9F, 0.9F, 0, 0 }, { 0.9F, 0.8F });
    EXPECT_TRUE(first.finalizedSegments.empty());
    // The tentative run from frame 5 joins the pending segment and stays open to the block's end.
    EXPECT_EQ(spans(first.tentativeSegments), (std::vector<TimelineSpan> { { 0, 1, 7 } }));
    // The span of 1 to 7 has six frames, but the mean is taken over the four spoken ones: 3.5 / 4
    // = 0.875. The two gap frames carry no weight.
    EXPECT_FLOAT_EQ(first.tentativeSegments[0].activity, (0.9F + 0.9F + 0.9F + 0.8F) / 4);

    // The tentative frames 5 and 6 are thrown away and silence takes their place. The segment goes
    // back to 1 to 3, so joining a tentative run must work on a copy and leave the pending segment
    // as it was.
    auto const second = timeline.addPredictions({ 0, 0, 0, 0, 0, 0 }, {});
    EXPECT_EQ(spans(second.finalizedSegments), (std::vector<TimelineSpan> { { 0, 1, 3 } }));
    EXPECT_TRUE(second.tentativeSegments.empty());
    EXPECT_EQ(timeline.speakers().at(0)->tentativeSegmentCount(), 0U);
}

TEST(DiarizerTimeline, ARunOpenAtTheEndIsShownToTheLastTentativeFramePlusThePad)
{
    DiarizerTimeline timeline(oneSlot(0, 2));
    // The run starts at frame 2 and is still open after tentative frame 4. Its shown end is 5 plus
    // the offset pad of 2, so a segment can reach past the number of frames received.
    auto const update = timeline.addPredictions({ 0, 0, 0.9F }, { 0.9F, 0.9F });
    EXPECT_TRUE(update.finalizedSegments.empty());
    EXPECT_EQ(spans(update.tentativeSegments), (std::vector<TimelineSpan> { { 0, 2, 7 } }));
    EXPECT_EQ(timeline.numFrames(), 5);
    // Tentative frames are addressed by their number in the whole timeline: 3 is the first one
    // after three finalized frames, and 5 is past the last.
    EXPECT_EQ(timeline.tentativeProbability(0, 3), 0.9F);
    EXPECT_TRUE(std::isnan(timeline.tentativeProbability(0, 5)));
}

TEST(DiarizerTimeline, StoringNoFramesStillBuildsSegments)
{
    // With a store of 0 no prediction outlives its chunk, so segments have to be built from the
    // incoming values and not from the stored list.
    DiarizerTimeline none(oneSlot(0, 0, 0, 0, 0));
    auto const update = none.addPredictions({ 0, 0.9F, 0 }, { 0.2F });
    EXPECT_EQ(spans(update.finalizedSegments), (std::vector<TimelineSpan> { { 0, 1, 2 } }));
    EXPECT_TRUE(none.finalizedPredictions().empty());
    EXPECT_TRUE(std::isnan(none.probability(0, 1)));
    none.finalize();
    EXPECT_TRUE(none.finalizedPredictions().empty());
    // Three finalized frames and the one tentative frame moved by finalize. The count goes on even
    // though none of the values are kept, so it can't be derived from the stored list.
    EXPECT_EQ(none.numFinalizedFrames(), 4);

    // A store of 2 drops the oldest frame. Frame 1 keeps its number although it is now first in
    // the list, so a look-up must allow for the dropped frames; frame 0 gives NaN.
    DiarizerTimeline two(oneSlot(0, 0, 0, 0, 2));
    two.addPredictions({ 0.1F, 0.2F, 0.3F }, {});
    EXPECT_EQ(two.finalizedPredictions(), (std::vector<float> { 0.2F, 0.3F }));
    EXPECT_EQ(two.probability(0, 1), 0.2F);
    EXPECT_TRUE(std::isnan(two.probability(0, 0)));
}

TEST(DiarizerTimeline, AMisalignedListChangesNothing)
{
    DiarizerTimeline timeline(DiarizerTimelineConfig::defaults(2, 0.08F));
    // Two slots, two finalized frames and one tentative frame: slot 0 has an open run, which is
    // the one tentative segment counted at the end.
    timeline.addPredictions({ 0.9F, 0, 0.9F, 0 }, { 0.9F, 0 });
    auto const before = timeline.takeSnapshot();
    try {
        // The finalized list is a valid single frame and only the tentative one, three values for
        // two slots, is wrong. Both lists must be checked before either is applied, or the
        // finalized count would already have moved to 3.
        timeline.addPredictions({ 0, 0 }, { 0.9F, 0.9F, 0.9F });
        FAIL() << "accepted";
    } catch (DiarizerTimelineError const& error) {
        EXPECT_EQ(error.kind(), DiarizerTimelineError::Kind::misalignedTentativePredictions);
        EXPECT_EQ(error.count(), 3);
    }
    // A rebuild replaces the old state, so it too has to check its lists before it clears
    // anything.
    EXPECT_THROW(timeline.rebuild({ 0 }, {}, false, true), DiarizerTimelineError);
    EXPECT_EQ(timeline.numFinalizedFrames(), 2);
    EXPECT_EQ(timeline.finalizedPredictions(), before.finalizedPredictions);
    EXPECT_EQ(timeline.tentativePredictions(), before.tentativePredictions);
    EXPECT_EQ(timeline.takeSnapshot().scratches, before.scratches);
    EXPECT_EQ(timeline.speakers().at(0)->tentativeSegmentCount(), 1U);
}

TEST(DiarizerTimeline, UpsertFillsTheLowestFreeSlotAndNoneWhenFull)
{
    DiarizerTimeline timeline(DiarizerTimelineConfig::defaults(3, 0.08F));
    // Slot 1 is taken out of order, which leaves 0 and 2 free: "A" must get 0 and "C" must skip to
    // 2.
    ASSERT_TRUE(timeline.upsertSpeaker("B", 1));
    EXPECT_EQ(timeline.upsertSpeaker("A")->index(), 0);
    EXPECT_EQ(timeline.upsertSpeaker("C")->index(), 2);
    EXPECT_FALSE(timeline.upsertSpeaker("D"));
    // The slots are 0 to 2, so 3 and -1 are refused for their range. An occupied slot is no reason
    // to refuse, as the next call shows.
    EXPECT_FALSE(timeline.upsertSpeaker("E", 3));
    EXPECT_FALSE(timeline.upsertSpeaker("F", -1));
    // Naming an occupied slot changes the speaker there. A nullopt name clears "B" and doesn't
    // mean "leave the name alone".
    auto const renamed = timeline.upsertSpeaker(std::nullopt, 1);
    EXPECT_EQ(renamed->name(), std::nullopt);
    EXPECT_EQ(timeline.speakers().size(), 3U);
    EXPECT_FALSE(timeline.removeSpeaker(3, true));
    // Removal hands back the same speaker object and frees the slot, which "G" then gets as the
    // lowest free one.
    EXPECT_EQ(timeline.removeSpeaker(1, true), renamed);
    EXPECT_EQ(timeline.upsertSpeaker("G")->index(), 1);
}

TEST(DiarizerTimeline, FinalizeMovesTheTentativeViewWithoutMarkingIt)
{
    DiarizerTimeline timeline(oneSlot());
    // The run covers final frame 1 and tentative frame 2, so the speaker holds 1 to 3 as a
    // tentative segment.
    timeline.addPredictions({ 0, 0.9F }, { 0.9F, 0 });
    timeline.finalize();
    auto const speaker = timeline.speakers().at(0);
    auto const segments = speaker->finalizedSegments();
    EXPECT_EQ(spans(segments), (std::vector<TimelineSpan> { { 0, 1, 3 } }));
    // finalize moves the segment to the other list but leaves its flag false. Which list holds a
    // segment and what its flag says can therefore differ.
    EXPECT_FALSE(segments[0].isFinalized);
    EXPECT_EQ(speaker->tentativeSegmentCount(), 0U);
    EXPECT_EQ(timeline.numFinalizedFrames(), 4);
    EXPECT_EQ(timeline.numTentativeFrames(), 0);
    EXPECT_EQ(timeline.finalizedPredictions().size(), 4U);
}

TEST(DiarizerTimeline, RollbackKeepsOrDropsTheSpeakersOfLater)
{
    for (bool const keeping : { true, false }) {
        DiarizerTimeline timeline(DiarizerTimelineConfig::defaults(2, 0.08F));
        auto const first = timeline.upsertSpeaker("Ada", 0);
        auto const snapshot = timeline.takeSnapshot();
        // Both slots speak in frame 0, so slot 1 gets a speaker that the snapshot doesn't know.
        timeline.addPredictions({ 0.9F, 0.9F, 0, 0, 0, 0 }, {});
        first->rename("Bea");
        timeline.rollback(snapshot, keeping);
        auto const speakers = timeline.speakers();
        // Compares pointers: rollback restores the existing speaker in place, and references held
        // by callers stay good. Its segments go in both cases; only the name and the later speaker
        // depend on keeping.
        EXPECT_EQ(speakers.at(0), first);
        EXPECT_EQ(first->name(), keeping ? "Bea" : "Ada");
        EXPECT_FALSE(first->hasSegments());
        EXPECT_EQ(speakers.contains(1), keeping) << keeping;
        EXPECT_EQ(timeline.numFinalizedFrames(), 0);
    }
    DiarizerTimeline wider(DiarizerTimelineConfig::defaults(3, 0.08F));
    wider.addPredictions({ 0.9F, 0, 0 }, {});
    DiarizerTimeline timeline(DiarizerTimelineConfig::defaults(2, 0.08F));
    // A snapshot with three slots can't be laid over two. The check comes before any change, so
    // the count stays 0 and doesn't take the snapshot's 1.
    EXPECT_THROW(timeline.rollback(wider.takeSnapshot(), false), std::invalid_argument);
    EXPECT_EQ(timeline.numFinalizedFrames(), 0);
    EXPECT_THROW(DiarizerTimeline(wider.takeSnapshot(), timeline.config()), std::invalid_argument);
    // The preset is copied and its field set directly, which goes around the checks in frames().
    // The constructor has to refuse zero slots itself.
    auto noSlots = DiarizerTimelineConfig::sortformerDefault;
    noSlots.numSpeakers = 0;
    EXPECT_THROW(DiarizerTimeline { noSlots }, std::invalid_argument);
}

TEST(DiarizerTimeline, ASnapshotRestoresIntoANewTimelineWithNewIdentities)
{
    DiarizerTimeline timeline(oneSlot());
    timeline.addPredictions({ 0.9F, 0 }, { 0.9F });
    timeline.speakers().at(0)->rename("Ada");
    DiarizerTimeline restored({ timeline.config(), timeline.takeSnapshot() });
    auto const speaker = restored.speakers().at(0);
    // Speakers get new ids in the restored timeline, while their names are carried over.
    EXPECT_NE(speaker->id(), timeline.speakers().at(0)->id());
    EXPECT_EQ(speaker->name(), "Ada");
    EXPECT_EQ(restored.numFrames(), 3);
    // The restored timeline has two finalized frames and one tentative. The chunk begins at frame
    // 2 and replaces the tentative frame, giving 2 to 3; the segment closed before the snapshot
    // isn't reported again.
    auto const next = restored.addPredictions({ 0.9F, 0 }, {});
    EXPECT_EQ(spans(next.finalizedSegments), (std::vector<TimelineSpan> { { 0, 2, 3 } }));
}

TEST(DiarizerTimeline, WithoutStoringSegmentsNoSpeakerIsMade)
{
    DiarizerTimeline timeline(oneSlot(0, 0, 0, 0, std::nullopt, false));
    // The update still carries the segments with storing off. A caller who needs them later must
    // keep them, because the timeline makes no speaker to hold them.
    auto const update = timeline.addPredictions({ 0.9F, 0 }, { 0.9F });
    EXPECT_EQ(update.finalizedSegments.size(), 1U);
    EXPECT_EQ(update.tentativeSegments.size(), 1U);
    EXPECT_TRUE(timeline.speakers().empty());
    EXPECT_FALSE(timeline.hasSegments());
}

TEST(DiarizerTimeline, AnIncomingSpeakerTakesTheOpenSegmentOrAFreshStart)
{
    for (bool const transfer : { true, false }) {
        DiarizerTimeline timeline(oneSlot());
        // Leaves a closed segment 0 to 1 and a run open from frame 2, shown to 5 by the tentative
        // frame.
        timeline.addPredictions({ 0.9F, 0, 0.9F, 0.9F }, { 0.9F });
        // Held here because slot 0 gives out the incoming speaker from the next step on.
        auto const previous = timeline.speakers().at(0);
        auto const incoming = std::make_shared<DiarizerSpeaker>(lumora::UUID::random(), 5, "Enrolled");
        EXPECT_EQ(timeline.upsertSpeaker(incoming, 0, transfer), incoming);
        // The speaker was made with index 5; placing it in a slot rewrites the index.
        EXPECT_EQ(incoming->index(), 0);
        EXPECT_EQ(timeline.speakers().at(0), incoming);
        // The tentative view of the open run moves; the closed segment stays with the one who spoke it.
        auto const moved = transfer ? std::vector<TimelineSpan> { { 0, 2, 5 } } : std::vector<TimelineSpan> {};
        EXPECT_EQ(spans(incoming->tentativeSegments()), moved);
        EXPECT_EQ(spans(previous->finalizedSegments()), (std::vector<TimelineSpan> { { 0, 0, 1 } }));
        auto const next = timeline.addPredictions({ 0.9F, 0 }, {});
        // Without the transfer the slot starts afresh at the next chunk's first frame.
        auto const closed
            = transfer ? std::vector<TimelineSpan> { { 0, 2, 5 } } : std::vector<TimelineSpan> { { 0, 4, 5 } };
        EXPECT_EQ(spans(next.finalizedSegments), closed) << transfer;
    }
}

TEST(DiarizerTimeline, RebuildingFromCompleteListsFinalizesEverything)
{
    auto const config = DiarizerTimelineConfig::defaults(2, 0.08F);
    DiarizerTimeline timeline(config);
    timeline.upsertSpeaker("Kept", 1);
    // Read in pairs, slot 0 speaks in frames 0 and 1, and slot 1 from frame 1 to the end of the
    // tentative frame. The update describes the lists as they were passed, with 1 to 4 still
    // tentative. The timeline's own state afterwards has all four frames finalized and no
    // tentative segments.
    auto const update = timeline.rebuild({ 0.9F, 0, 0.9F, 0.9F, 0, 0.9F }, { 0, 0.9F }, true, true);
    EXPECT_EQ(spans(update.finalizedSegments), (std::vector<TimelineSpan> { { 0, 0, 2 } }));
    EXPECT_EQ(spans(update.tentativeSegments), (std::vector<TimelineSpan> { { 1, 1, 4 } }));
    EXPECT_EQ(update.chunkResult.startFrame, 0);
    EXPECT_EQ(update.chunkResult.finalizedFrameCount, 3);
    EXPECT_EQ(timeline.speakers().at(1)->name(), "Kept");
    EXPECT_EQ(timeline.numFinalizedFrames(), 4);
    EXPECT_EQ(timeline.numTentativeFrames(), 0);
    for (auto const& [slot, speaker] : timeline.speakers())
        EXPECT_EQ(speaker->tentativeSegmentCount(), 0U) << slot;

    // Slot 1 speaks in the last frame with no silence after it. A complete list has no next chunk
    // to close the run, so it is finalized as it stands.
    DiarizerTimeline whole({ 0.9F, 0, 0, 0.9F }, config, true);
    EXPECT_EQ(whole.speakers().at(1)->finalizedSegmentCount(), 1U);
    EXPECT_THROW(DiarizerTimeline({ 0.9F, 0, 0 }, config, true), DiarizerTimelineError);
}

TEST(DiarizerTimeline, ResetKeepsTheSpeakersThePredicateChooses)
{
    DiarizerTimeline timeline(DiarizerTimelineConfig::defaults(3, 0.08F));
    timeline.upsertSpeaker("Named", 0);
    // Slot 1 speaks too and gets a speaker without a name, which the predicate turns down. The
    // named one stays but loses its segments.
    timeline.addPredictions({ 0.9F, 0.9F, 0, 0, 0, 0 }, {});
    timeline.resetKeepingSpeakersWhere([](DiarizerSpeaker const& speaker) { return speaker.name().has_value(); });
    auto const speakers = timeline.speakers();
    ASSERT_EQ(speakers.size(), 1U);
    EXPECT_FALSE(speakers.at(0)->hasSegments());
    EXPECT_EQ(timeline.numFrames(), 0);
    timeline.reset(false);
    EXPECT_TRUE(timeline.speakers().empty());
}

TEST(DiarizerTimeline, ReadersOnOtherThreadsNeverSeeAChunkHalfApplied)
{
    DiarizerTimeline timeline(DiarizerTimelineConfig::defaults(2, 0.08F));
    auto const speaker = timeline.upsertSpeaker("Ada", 0);
    std::atomic<bool> done = false;
    auto writer = std::async(std::launch::async, [&] {
        for (int chunk = 0; chunk < 300; ++chunk) {
            // Each chunk adds three finalized frames and one tentative frame for two slots. Slot 0
            // speaks in the first two and is silent in the third, so each chunk closes exactly one
            // of its segments.
            timeline.addPredictions({ 0.9F, 0, 0.9F, 0, 0, 0.9F }, { 0.9F, 0.9F });
            speaker->rename(chunk % 2 == 0 ? "Ada" : "Bea");
        }
        done = true;
    });
    std::size_t torn = 0;
    while (!done) {
        auto const snapshot = timeline.takeSnapshot();
        // No store limit is set, so a whole chunk leaves two stored values per counted frame, and
        // two tentative values once the first chunk is in. Any other sizes mean the snapshot was
        // taken partway through an update.
        if (static_cast<std::int64_t>(snapshot.finalizedPredictions.size()) != snapshot.numFinalizedFrames * 2
            || snapshot.tentativePredictions.size() != (snapshot.numFinalizedFrames == 0 ? 0U : 2U))
            ++torn;
        auto const name = speaker->description();
        if (name != "Ada" && name != "Bea")
            ++torn;
    }
    // Waits for the writer, and rethrows what it threw, before the final counts are read: 300
    // chunks of three frames make 900, with one segment each for slot 0.
    writer.get();
    EXPECT_EQ(torn, 0U);
    EXPECT_EQ(timeline.numFinalizedFrames(), 900);
    EXPECT_EQ(timeline.speakers().at(0)->finalizedSegmentCount(), 300U);
}

} // namespace
} // namespace velquor
