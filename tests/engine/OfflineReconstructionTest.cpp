/*
 * Feeds small hand-built segmentations, cluster assignments and centroids to OfflineReconstruction
 * and compares the speaker segments that come back. Inputs hold a few frames, so a result can be
 * worked out on paper, and spans() turns segments into short strings, in which cluster k shows as
 * label S(k+1). Besides reconstruct(), the steps that find unvoted stretches, merge neighbours,
 * trim overlaps and average embeddings are called directly. Where the log is part of the result, a
 * capturing sink is installed before the run and read after it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/diarization/offline/OfflineReconstruction.hpp"
#include "platform/log/CapturingLogSink.hpp"
#include "platform/log/ScopedLogSink.hpp"

namespace velquor {
namespace {

using Weights = std::vector<std::vector<float>>; // frames × local speakers
using Centroids = std::vector<std::vector<double>>;

// Plain runs: no merge gap, no minimum length, no exclusive pass, unless a test sets them.
OfflineReconstruction plainReconstruction()
{
    OfflineDiarizerConfig config;
    config.segmentation.minDurationOn = 0;
    config.segmentation.minDurationOff = 0;
    config.embedding.minSegmentDurationSeconds = 0;
    config.postProcessing.minGapDurationSeconds = 0;
    config.postProcessing.exclusiveSegments = false;
    return { config, AppLogger("OfflineReconstruction") };
}

SegmentationOutput segmentationOf(
    std::vector<Weights> chunks, std::int64_t speakers, double frameDuration, std::vector<double> offsets = { 0 })
{
    SegmentationOutput segmentation;
    segmentation.numChunks = static_cast<std::int64_t>(chunks.size());
    // The first chunk sets the frame count for the whole segmentation, so chunks should be of
    // equal length; the empty list is handled apart because front() needs an element.
    segmentation.numFrames = chunks.empty() ? 0 : static_cast<std::int64_t>(chunks.front().size());
    segmentation.numSpeakers = speakers;
    segmentation.frameDuration = frameDuration;
    segmentation.chunkOffsets = std::move(offsets);
    // Moved last, because the counts above are read from chunks.
    segmentation.speakerWeights = std::move(chunks);
    return segmentation;
}

// "S1 0-2" for each segment, in the order given.
std::vector<std::string> spans(std::vector<TimedSpeakerSegment> const& segments)
{
    std::vector<std::string> shown;
    for (auto const& segment : segments) {
        // to_string writes six decimals, so trailing zeros go first and then a bare point: 2.05
        // gives "2.050000" and then "2.05", while 2 gives "2.000000", "2." and then "2".
        auto const seconds = [](float value) {
            auto text = std::to_string(std::round(value * 100) / 100);
            text.erase(text.find_last_not_of('0') + 1);
            return text.back() == '.' ? text.substr(0, text.size() - 1) : text;
        };
        shown.push_back(
            segment.speakerId + " " + seconds(segment.startTimeSeconds) + "-" + seconds(segment.endTimeSeconds));
    }
    return shown;
}

// Centroid k is the unit vector along axis k, so a segment's embedding tells which cluster it came
// from.
Centroids centroids(std::size_t count)
{
    Centroids made;
    for (std::size_t k = 0; k < count; ++k) {
        std::vector<double> centroid(count, 0.0);
        centroid[k] = 1;
        made.push_back(centroid);
    }
    return made;
}

// A frame's weights add up to its speaker count, and the assignments turn local speakers into
// votes for clusters. In the first case 0.9 + 0.9 = 1.8 rounds to two speakers; cluster 2 has the
// only vote, and the second place falls to cluster 0, hence S1 and S3. A half rounds to the even
// number, so both 1.5 and 2.5 give two.
TEST(OfflineReconstruction, EachFrameTakesItsCountOfTheStrongestClusters)
{
    struct Case {
        char const* name;
        std::vector<float> frame; // the one chunk's weights, the same in each of its two frames
        std::vector<std::int64_t> assignments;
        std::size_t clusters;
        std::vector<std::string> expected;
    };
    Case const cases[] = {
        { "two speakers, one voted: it, then the lowest unvoted", { 0.9F, 0.9F }, { 2, -2 }, 3,
            { "S1 0-2", "S3 0-2" } },
        { "equal scores: the lower cluster", { 0.5F, 0.5F }, { 1, 0 }, 2, { "S1 0-2" } },
        { "three local speakers, two centroids: two at most", { 1, 1, 1 }, { 0, 1, 0 }, 2, { "S1 0-2", "S2 0-2" } },
        { "a speaker past the assignments counts but does not vote", { 0.2F, 0.2F, 1.0F }, { 1, 0 }, 2, { "S1 0-2" } },
        { "1.5 speakers round to 2", { 0.75F, 0.75F }, { 0, 1 }, 2, { "S1 0-2", "S2 0-2" } },
        { "2.5 speakers round to 2, the strongest first", { 0.9F, 0.8F, 0.8F }, { 0, 1, 2 }, 3,
            { "S1 0-2", "S2 0-2" } },
        { "0.4 speakers round to none", { 0.2F, 0.2F }, { 0, 1 }, 2, {} },
        { "a cluster past the centroids never votes", { 1.0F }, { 4 }, 2, { "S1 0-2" } },
    };
    for (auto const& c : cases) {
        auto const segmentation
            = segmentationOf({ { c.frame, c.frame } }, static_cast<std::int64_t>(c.frame.size()), 1);
        EXPECT_EQ(spans(plainReconstruction().reconstruct(segmentation, { c.assignments }, centroids(c.clusters))),
            c.expected)
            << c.name;
    }
}

// With frames of 1 s, offsets 0 and 3 leave frame 2 uncovered, which splits the speech into 0-2
// and 3-5. With offset -1.4 the chunk begins before the grid and yields one frame of speech, 0-1,
// not two counted from zero. Offsets 0 and 1 share frame 1 and join into 0-3.
TEST(OfflineReconstruction, ChunksLandOnOneGridAndUncoveredFramesEndARun)
{
    Weights const speaking { { 1 }, { 1 } };
    struct Case {
        char const* name;
        std::vector<double> offsets;
        std::vector<std::string> expected;
    };
    Case const cases[] = {
        { "placed by their offsets", { 0, 3 }, { "S1 0-2", "S1 3-5" } },
        { "past the offsets: index × window length", { 0 }, { "S1 0-2", "S1 3-5" } },
        { "before the grid: on frame 0", { -1.4, 3 }, { "S1 0-1", "S1 3-5" } },
        { "overlapping windows: one run", { 0, 1 }, { "S1 0-3" } },
    };
    for (auto const& c : cases) {
        auto reconstruction = plainReconstruction();
        // Longer than the 2 s that a chunk's frames cover, so a chunk without an offset lands at 1
        // × 3 = 3 s and still leaves a gap.
        reconstruction.config.segmentation.windowDurationSeconds = 3;
        auto const segmentation = segmentationOf({ speaking, speaking }, 1, 1, c.offsets);
        EXPECT_EQ(spans(reconstruction.reconstruct(segmentation, { { 0 }, { 0 } }, centroids(1))), c.expected)
            << c.name;
    }
}

// Such input yields an empty list instead of an exception. The offset 1e300 is finite, so a check
// for infinity alone would let it through to the sizing of the grid.
TEST(OfflineReconstruction, AnUnusableSegmentationGivesNothing)
{
    double const inf = std::numeric_limits<double>::infinity();
    struct Case {
        char const* name;
        SegmentationOutput segmentation;
    };
    Case const cases[] = {
        { "no chunks", segmentationOf({}, 1, 1) },
        { "no frames", segmentationOf({ Weights {} }, 1, 1) },
        { "frame duration 0", segmentationOf({ { { 1 } } }, 1, 0) },
        { "frame duration NaN", segmentationOf({ { { 1 } } }, 1, std::nan("")) },
        { "a grid of no finite size", segmentationOf({ { { 1 } } }, 1, 1, { inf }) },
        { "a grid too large to hold", segmentationOf({ { { 1 } } }, 1, 1, { 1e300 }) },
    };
    for (auto const& c : cases) {
        EXPECT_TRUE(plainReconstruction().reconstruct(c.segmentation, { { 0 } }, centroids(1)).empty()) << c.name;
    }
}

// The assignments cross over: local speaker 0 (0.6) feeds cluster 1 and local speaker 1 (0.9)
// feeds cluster 0, so S1 must carry 0.9.
TEST(OfflineReconstruction, SegmentsCarryTheirCentroidQualityAndTheSameOrderOnEveryRun)
{
    auto const segmentation = segmentationOf({ { { 0.6F, 0.9F }, { 0.6F, 0.9F } } }, 2, 0.5);
    auto const reconstruction = plainReconstruction();
    auto const first = reconstruction.reconstruct(segmentation, { { 1, 0 } }, centroids(2));
    ASSERT_EQ(spans(first), (std::vector<std::string> { "S1 0-1", "S2 0-1" }));
    EXPECT_EQ(first[0].embedding, (std::vector<float> { 1, 0 }));
    EXPECT_FLOAT_EQ(first[0].qualityScore, 0.9F);
    EXPECT_FLOAT_EQ(first[1].qualityScore, 0.6F);
    EXPECT_NE(first[0].id, first[1].id);
    // Both segments run from 0 to 1 s, so their times cannot settle the order; repeated runs would
    // show one that varies.
    for (int rerun = 0; rerun < 5; ++rerun) {
        EXPECT_EQ(spans(reconstruction.reconstruct(segmentation, { { 1, 0 } }, centroids(2))), spans(first));
    }
}

// A span is a half-open frame range whose count is exactly one and whose scores are all zero.
// Frame 3 (no speaker) and frame 10 (two speakers) bound the runs 0-3 and 4-10, of which the 0.4 s
// minimum keeps the second.
TEST(OfflineReconstruction, ZeroVoteSpansOfOneUnvotedSpeakerLongEnough)
{
    std::vector<std::int64_t> const counts { 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 2 };
    std::vector<std::vector<double>> scores(counts.size(), { 0.0, 0.0 });
    EXPECT_EQ(OfflineReconstruction::zeroVoteSpans(counts, scores, 0.1, 0.4),
        (std::vector<std::pair<std::int64_t, std::int64_t>> { { 4, 10 } }))
        << "0.3 s skipped, 0.6 s kept";
    // The NaN at frame 6 cuts 4-10 into 4-6, too short at 0.2 s, and 7-10, which just reaches the
    // lowered minimum of 0.3 s.
    scores[6][1] = std::nan("");
    EXPECT_EQ(OfflineReconstruction::zeroVoteSpans(counts, scores, 0.1, 0.3),
        (std::vector<std::pair<std::int64_t, std::int64_t>> { { 0, 3 }, { 7, 10 } }))
        << "a NaN score is a vote";
    EXPECT_TRUE(OfflineReconstruction::zeroVoteSpans(counts, scores, 0, 0).empty());
}

TEST(OfflineReconstruction, ReembeddingAnUnvotedStretchPicksItsNearestCentroidOrKeepsTheTieBreak)
{
    // One speaker without a cluster: every frame counts one speaker and no vote, so the tie-break gives cluster 0.
    auto const segmentation = segmentationOf({ Weights(10, { 1.0F }) }, 1, 0.1);
    struct Case {
        char const* name;
        std::optional<std::vector<float>> embedding;
        std::vector<std::string> expected;
        std::string line;
    };
    // For { 0.1, 2.0 } the length is about 2.0025, so the cosines with the two unit centroids are
    // 0.050 and 0.999, and the second cluster wins. The three failures keep cluster 0.
    Case const cases[] = {
        { "near the second centroid", std::vector<float> { 0.1F, 2.0F }, { "S2 0-1" },
            "Zero-vote re-embed [0.00s\u20131.00s]: assigned S2 (cosines [0.050, 0.999])" },
        { "an empty embedding", std::vector<float> {}, { "S1 0-1" },
            "Zero-vote re-embed [0.00s\u20131.00s]: embedding failed; keeping tie-break assignment" },
        { "no embedding", std::nullopt, { "S1 0-1" },
            "Zero-vote re-embed [0.00s\u20131.00s]: embedding failed; keeping tie-break assignment" },
        { "a NaN embedding", std::vector<float> { std::nanf(""), 1 }, { "S1 0-1" },
            "Zero-vote re-embed [0.00s\u20131.00s]: embedding failed; keeping tie-break assignment" },
    };
    for (auto const& c : cases) {
        auto const sink = std::make_shared<lumora::CapturingLogSink>();
        lumora::ScopedLogSink const scope(sink);
        auto reconstruction = plainReconstruction();
        reconstruction.config.zeroVoteReembed.enabled = true;
        std::vector<std::pair<double, double>> asked;
        auto const segments
            = reconstruction.reconstruct(segmentation, { { -2 } }, centroids(2), [&](double start, double end) {
                  asked.emplace_back(start, end);
                  return c.embedding;
              });
        EXPECT_EQ(spans(segments), c.expected) << c.name;
        // Ten unvoted frames form one stretch and lead to one request, not one per frame.
        EXPECT_EQ(asked.size(), 1U) << c.name;
        auto const lines = sink->messages();
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << c.name;
    }
    // Passing a callback does not turn re-embedding on; the config flag does.
    auto disabled = plainReconstruction();
    int calls = 0;
    disabled.reconstruct(segmentation, { { -2 } }, centroids(2), [&](double, double) {
        ++calls;
        return std::optional<std::vector<float>>();
    });
    EXPECT_EQ(calls, 0) << "re-embedding off";
}

TEST(OfflineReconstruction, TheHistogramOfSpeakerCountsIsLogged)
{
    auto const sink = std::make_shared<lumora::CapturingLogSink>();
    lumora::ScopedLogSink const scope(sink);
    // One frame without a speaker and three with one give {0: 1, 1: 3}: the key is the speaker
    // count, the value the number of frames.
    auto const segmentation = segmentationOf({ { { 1 }, { 0 }, { 1 }, { 1 } } }, 1, 1);
    plainReconstruction().reconstruct(segmentation, { { 0 } }, centroids(1));
    auto const lines = sink->messages();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Speaker-count histogram {0: 1, 1: 3}"), lines.end());
}

TimedSpeakerSegment segment(std::string speaker, float start, float end, float quality = 1)
{
    return { std::move(speaker), {}, start, end, quality };
}

TEST(OfflineReconstruction, NeighboursOfOneSpeakerMergeByDuration)
{
    // Given in reverse order, so merging must not depend on the caller having sorted them. The
    // 0.05 s gap is within the 0.1 s limit.
    auto const merged = OfflineReconstruction::mergeAdjacentSegments(
        { segment("S1", 1.05F, 2.05F, 0.5F), segment("S1", 0, 1, 1.0F) }, 0.1);
    ASSERT_EQ(spans(merged), (std::vector<std::string> { "S1 0-2.05" }));
    // Quality is weighted by length: (1.0 × 1 s + 0.5 × 1 s) / 2 s = 0.75.
    EXPECT_NEAR(merged[0].qualityScore, 0.75, 1e-6);
    EXPECT_EQ(spans(OfflineReconstruction::mergeAdjacentSegments(
                  { segment("S1", 0, 1), segment("S2", 1.01F, 1.5F), segment("S1", 1.05F, 2) }, 0.1)),
        (std::vector<std::string> { "S1 0-1", "S2 1.01-1.5", "S1 1.05-2" }))
        << "another speaker starting between them";
    EXPECT_EQ(spans(OfflineReconstruction::mergeAdjacentSegments({ segment("S1", 0, 1), segment("S1", 1.2F, 2) }, 0.1)),
        (std::vector<std::string> { "S1 0-1", "S1 1.2-2" }))
        << "a gap too wide";
}

TEST(OfflineReconstruction, ShortSegmentsGoAndTheExclusivePassTrimsOverlaps)
{
    auto reconstruction = plainReconstruction();
    reconstruction.config.segmentation.minDurationOn = 0.5;
    reconstruction.config.embedding.minSegmentDurationSeconds = 1.0;
    // The stricter of the two minimums decides: 0.9 s passes 0.5 but not 1.0, while a segment of
    // exactly 1 s stays.
    EXPECT_EQ(spans(reconstruction.postProcess({ segment("S1", 0, 0.9F), segment("S2", 2, 3) })),
        (std::vector<std::string> { "S2 2-3" }))
        << "0.9 s is under the minimum";

    for (float const minimum : { 0.5F, 0.6F }) {
        auto exclusive = plainReconstruction();
        exclusive.config.embedding.minSegmentDurationSeconds = minimum;
        // S2 overlaps S1 from 2 to 3 s and gives up that part, leaving 0.5 s of its 1.5 s. Quality
        // shrinks by the same share, 0.9 × 0.5 / 1.5 = 0.3, and the remainder must still reach the
        // minimum length.
        auto const trimmed = exclusive.makeExclusive({ segment("S1", 1, 3, 0.9F), segment("S2", 2, 3.5F, 0.9F) });
        if (minimum == 0.5F) {
            ASSERT_EQ(spans(trimmed), (std::vector<std::string> { "S1 1-3", "S2 3-3.5" }));
            EXPECT_NEAR(trimmed[1].qualityScore, 0.9 * 0.5 / 1.5, 1e-6);
        } else {
            EXPECT_EQ(spans(trimmed), (std::vector<std::string> { "S1 1-3" })) << "0.5 s left is too short";
        }
    }
}

TEST(OfflineReconstruction, TheSpeakerDatabaseHoldsEachLabelsMeanEmbedding)
{
    EXPECT_TRUE(OfflineReconstruction::speakerDatabase({}).empty());
    std::vector<TimedSpeakerSegment> const segments { { "S1", { 1, 2 }, 0, 1, 1 }, { "S2", { 5, 5 }, 1, 2, 1 },
        { "S1", { 3, 4 }, 2, 9, 1 } };
    auto const database = OfflineReconstruction::speakerDatabase(segments);
    // The second S1 segment lasts 7 s against 1 s; weighting by length would give { 2.75, 3.75 }.
    EXPECT_EQ(database.at("S1"), (std::vector<float> { 2, 3 })) << "each segment once, whatever its length";
    EXPECT_EQ(database.at("S2"), (std::vector<float> { 5, 5 }));
}

} // namespace
} // namespace velquor
