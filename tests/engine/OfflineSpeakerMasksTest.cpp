/*
 * Tests how runWindowStep turns the speaker activity of one window into masks for the embedding
 * model. A slot's overlapped frames are taken out, slots with too little clean speech are
 * rejected, and a clean mask that is too short gives way to the full one. The chosen mask is
 * resampled to the model's length, and the model is run or a cached embedding reused.
 * ScriptedModels records the weights and the number of calls. The cache belongs to the caller, who
 * must pass the same one from window to window for reuse to happen.
 */
#include "engine/diarization/offline/OfflineSpeakerMasks.hpp"

#include "engine/ScriptedEmbeddingModels.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velquor {
namespace {

using test::feature;
using test::ScriptedModels;

// Frames × three slots from one column per slot.
std::vector<std::vector<float>> slotsOf(std::vector<std::vector<float>> const& columns)
{
    // The first column sets the number of frames, so there must be at least one column and none
    // may be longer than the first.
    std::vector<std::vector<float>> rows(columns[0].size(), std::vector<float>(columns.size(), 0.0f));
    for (std::size_t s = 0; s < columns.size(); ++s)
        for (std::size_t f = 0; f < columns[s].size(); ++f)
            rows[f][s] = columns[s][f];
    return rows;
}

// A 1 x 1 array is enough, because these tests look at the weights and not at the features.
std::shared_ptr<lumora::coreml::MLMultiArray> someFeatures()
{
    return lumora::coreml::MLMultiArray::make({ 1, 1 }, lumora::coreml::MLMultiArrayDataType::float32);
}

std::vector<float> maskFrames(std::size_t count, std::vector<std::size_t> const& active, float value = 1.0f)
{
    std::vector<float> mask(count, 0.0f);
    for (auto f : active)
        mask[f] = value;
    return mask;
}

// A slot needs a clean sum of at least one fifth of its frames, here 10 / 5 = 2. Two full frames
// reach it, while 1.0 + 0.99 = 1.99 does not. Where the other slot talks in all of slot 0's
// frames, the clean sum is 0.
TEST(OfflineSpeakerMasks, EachSlotIsRejectedOrAcceptedByItsCleanSpeech)
{
    // The defaults describe a rejected slot, so rows that expect a rejection leave the later
    // fields out. `active` is the sum of the chosen mask, not a count of frames.
    struct Row {
        char const* name;
        std::vector<float> slot0;
        std::vector<float> other; // slot 1; slot 2 stays silent
        bool excludeOverlap = true;
        double minSeconds = 0.0;
        std::int64_t modelFrames = 589;
        bool accepted = false;
        bool fallback = false;
        float active = 0;
        std::vector<float> chosen = {};
        std::int64_t startFrame = 0;
        std::int64_t endFrame = 0;
    };
    // The value lets a single frame weigh 2, as downsampledOntoNoActivity needs: its sum passes
    // the one-fifth rule, but shrinking 10 frames to 2 reads positions (i + 0.5) * 5 - 0.5, which
    // are 2 and 7, and misses frame 0. The weights would be all zero, so the slot is rejected.
    auto const ten = [](std::vector<std::size_t> active, float value = 1.0f) { return maskFrames(10, active, value); };
    // At 0.5 s per frame, a minimum of 2.5 s asks for 5 frames. The clean mask sums to 3, so the
    // full mask is taken and accepted although its 4 is below 5 as well. Without overlap exclusion
    // the first choice is already the full mask, yet the fallback is still reported. In
    // lowValuesTrimTheSpan the values of 0.001 and less count towards the sum, 3.0025, and stay in
    // the mask, but the span shrinks to frames 2 to 4.
    std::vector<Row> const rows {
        { .name = "silentSlot", .slot0 = ten({}), .other = ten({ 1 }) },
        { .name = "onlyOverlappedSpeech", .slot0 = ten({ 2, 3, 4, 5, 6, 7 }), .other = ten({ 1, 2, 3, 4, 5, 6, 7 }) },
        { .name = "cleanSumAtOneFifth",
            .slot0 = ten({ 4, 6 }),
            .other = ten({}),
            .accepted = true,
            .active = 2,
            .chosen = ten({ 4, 6 }),
            .startFrame = 4,
            .endFrame = 6 },
        { .name = "cleanSumJustBelowOneFifth", .slot0 = { 0, 0, 0, 0, 1.0f, 0.99f, 0, 0, 0, 0 }, .other = ten({}) },
        { .name = "overlapLeftOut",
            .slot0 = ten({ 1, 2, 3, 4 }),
            .other = ten({ 4 }),
            .accepted = true,
            .active = 3,
            .chosen = ten({ 1, 2, 3 }),
            .startFrame = 1,
            .endFrame = 3 },
        { .name = "fallbackToTheFullMask",
            .slot0 = ten({ 1, 2, 3, 4 }),
            .other = ten({ 4 }),
            .minSeconds = 2.5,
            .accepted = true,
            .fallback = true,
            .active = 4,
            .chosen = ten({ 1, 2, 3, 4 }),
            .startFrame = 1,
            .endFrame = 4 },
        { .name = "fallbackWithoutOverlapExclusion",
            .slot0 = ten({ 1, 2, 3, 4 }),
            .other = ten({ 4 }),
            .excludeOverlap = false,
            .minSeconds = 2.5,
            .accepted = true,
            .fallback = true,
            .active = 4,
            .chosen = ten({ 1, 2, 3, 4 }),
            .startFrame = 1,
            .endFrame = 4 },
        { .name = "downsampledOntoNoActivity", .slot0 = ten({ 0 }, 2.0f), .other = ten({}), .modelFrames = 2 },
        { .name = "lowValuesTrimTheSpan",
            .slot0 = { 0.001f, 0.0005f, 1, 1, 1, 0.001f, 0, 0, 0, 0 },
            .other = ten({}),
            .accepted = true,
            .active = 3.0025f,
            .chosen = { 0.001f, 0.0005f, 1, 1, 1, 0.001f, 0, 0, 0, 0 },
            .startFrame = 2,
            .endFrame = 4 },
    };
    for (auto const& row : rows) {
        ScriptedModels models;
        models.embedding.inputs = { feature("fbank_features", { 1, 1 }), feature("weights", { 1, row.modelFrames }) };
        OfflineDiarizerConfig config;
        config.embedding.excludeOverlap = row.excludeOverlap;
        config.embedding.minSegmentDurationSeconds = row.minSeconds;
        auto const extractor = models.make(config);
        // Chunk 7 starts at 20 s with 0.5 s per frame. Slot 0 is under test, slot 1 supplies the
        // overlap, and slot 2 is silent and so must be rejected in every row.
        OfflineChunkBatchInfo const window { 7, 20.0, 0.5, slotsOf({ row.slot0, row.other, ten({}) }) };
        std::map<std::int64_t, CachedSpeakerEmbedding> cache;
        auto const reports = runWindowStep(extractor, window, someFeatures(), cache);
        // Rejected slots get a report too, so the index of a report is its slot.
        ASSERT_EQ(reports.size(), 3u) << row.name;
        auto const& report = reports[0];
        ASSERT_EQ(report.accepted.has_value(), row.accepted) << row.name;
        EXPECT_FALSE(reports[2].accepted) << row.name;
        if (!row.accepted)
            continue;
        EXPECT_EQ(report.usedFallback, row.fallback) << row.name;
        EXPECT_FLOAT_EQ(report.active, row.active) << row.name;
        auto const& pending = *report.accepted;
        EXPECT_EQ(pending.frameWeights, row.chosen) << row.name;
        EXPECT_EQ(pending.startFrame, row.startFrame) << row.name;
        EXPECT_EQ(pending.endFrame, row.endFrame) << row.name;
        EXPECT_EQ(pending.chunkIndex, 7) << row.name;
        EXPECT_DOUBLE_EQ(pending.startTime, 20.0 + 0.5 * double(row.startFrame)) << row.name;
        // The last frame belongs to the span, hence the + 1: frames 4 to 6 run from 22.0 s to 23.5
        // s.
        EXPECT_DOUBLE_EQ(pending.endTime - pending.startTime, 0.5 * double(row.endFrame - row.startFrame + 1))
            << row.name;
        ASSERT_EQ(pending.embedding256.size(), 2u) << row.name;
    }
}

TEST(OfflineSpeakerMasks, AMaskOfTheModelsLengthReachesItUnchanged)
{
    ScriptedModels models;
    // Mask and model both have 10 frames, so interpolation must leave fractional weights such as
    // 0.25 exactly as they are. The mask's sum of 2.75 is enough for the slot to be accepted.
    models.embedding.inputs = { feature("fbank_features", { 1, 1 }), feature("weights", { 1, 10 }) };
    OfflineDiarizerConfig config;
    config.embedding.minSegmentDurationSeconds = 0;
    auto const extractor = models.make(config);
    std::vector<float> const mask { 0, 0.5f, 1, 1, 0.25f, 0, 0, 0, 0, 0 };
    OfflineChunkBatchInfo const window { 0, 0, 1.0, slotsOf({ mask, maskFrames(10, {}), maskFrames(10, {}) }) };
    std::map<std::int64_t, CachedSpeakerEmbedding> cache;
    auto const reports = runWindowStep(extractor, window, someFeatures(), cache);
    ASSERT_TRUE(reports[0].accepted);
    EXPECT_EQ(models.lastWeights, mask);
    EXPECT_TRUE(cache.empty()) << "the cache is written only under mask similarity";
}

// A part of a frame counts as a whole one: 1 / 0.016875 = 59.26 becomes 60. A duration of zero
// still asks for one frame.
TEST(OfflineSpeakerMasks, MinimumFramesAreTheCeilingOfTheDurationInFrames)
{
    EXPECT_EQ(minimumMaskFrames(1.0, 0.05), 20.0f);
    EXPECT_EQ(minimumMaskFrames(1.0, 0.016875), 60.0f);
    EXPECT_EQ(minimumMaskFrames(0.0, 0.05), 1.0f);
}

// Two windows in a row share one cache, which is keyed by slot. Masks with different frame counts
// behave as if their similarity were 0: that reaches a threshold of 0 but not one of 0.5, even
// when the same frames are active.
TEST(OfflineSpeakerMasks, ASimilarMaskOfTheSameSlotReusesItsEmbedding)
{
    struct Row {
        char const* name;
        float threshold;
        std::vector<float> first;
        std::vector<float> second;
        bool reused;
    };
    for (auto const& row : {
             Row { "sameMask", 0.9f, maskFrames(10, { 1, 2, 3 }), maskFrames(10, { 1, 2, 3 }), true },
             Row { "noFrameInCommon", 0.9f, maskFrames(10, { 1, 2, 3 }), maskFrames(10, { 6, 7, 8 }), false },
             Row { "otherFrameCountAtZeroThreshold", 0.0f, maskFrames(10, { 1, 2, 3 }), maskFrames(12, { 6, 7, 8 }),
                 true },
             Row { "otherFrameCountAtPositiveThreshold", 0.5f, maskFrames(10, { 1, 2, 3 }), maskFrames(12, { 1, 2, 3 }),
                 false },
         }) {
        ScriptedModels models;
        OfflineDiarizerConfig config;
        config.embedding.minSegmentDurationSeconds = 0;
        config.embedding.skipStrategy = OfflineDiarizerConfig::EmbeddingSkipStrategy::maskSimilarity(row.threshold);
        auto const extractor = models.make(config);
        std::map<std::int64_t, CachedSpeakerEmbedding> cache;
        // Silent slots are rejected without a model call, so embeddingCalls counts slot 0 alone.
        auto const silent = [](std::size_t n) { return maskFrames(n, {}); };
        auto const first = runWindowStep(extractor,
            { 0, 0, 1.0, slotsOf({ row.first, silent(row.first.size()), silent(row.first.size()) }) }, someFeatures(),
            cache);
        auto const second = runWindowStep(extractor,
            { 1, 10, 1.0, slotsOf({ row.second, silent(row.second.size()), silent(row.second.size()) }) },
            someFeatures(), cache);
        ASSERT_TRUE(first[0].accepted && second[0].accepted) << row.name;
        EXPECT_FALSE(first[0].reused) << row.name;
        EXPECT_EQ(second[0].reused, row.reused) << row.name;
        EXPECT_EQ(models.embeddingCalls, row.reused ? 1 : 2) << row.name;
        EXPECT_EQ(second[0].accepted->embedding256,
            row.reused ? first[0].accepted->embedding256 : second[0].accepted->embedding256)
            << row.name;
        // Reuse leaves the first mask in the cache, so later windows are still compared with the
        // mask that the embedding was made from. A newly computed embedding replaces the entry.
        EXPECT_EQ(cache.at(0).mask, row.reused ? row.first : row.second) << row.name;
    }
}

// Output i reads position (i + 0.5) * 2 / 4 - 0.5, which gives -0.25, 0.25, 0.75 and 1.25, held
// within 0 to 1. Output 1 is therefore 0.75 * 1 + 0.25 * 3 = 1.5. At the last position both
// indices are 1, so nothing beyond the input is read.
TEST(OfflineSpeakerMasks, ResamplePlanFromTwoToFourValues)
{
    MaskResamplePlan const plan(2, 4);
    EXPECT_EQ(plan.lowerIndices(), (std::vector<std::int64_t> { 0, 0, 0, 1 }));
    EXPECT_EQ(plan.upperIndices(), (std::vector<std::int64_t> { 1, 1, 1, 1 }));
    EXPECT_EQ(plan.upperWeights(), (std::vector<float> { 0, 0.25f, 0.75f, 0 }));
    EXPECT_EQ(plan.lowerWeights(), (std::vector<float> { 1, 0.75f, 0.25f, 1 }));
    EXPECT_EQ(plan.largestUpperIndex(), 1);
    EXPECT_EQ(plan.apply(std::vector<float> { 1, 3 }), (std::vector<float> { 1, 1.5f, 2.5f, 3 }));
    EXPECT_TRUE(plan.apply({}).empty());
}

// The first table has no frames at all, the second has two frames without slots. Neither may reach
// the model.
TEST(OfflineSpeakerMasks, AWindowWithoutFramesOrSlotsReportsNothing)
{
    ScriptedModels models;
    auto const extractor = models.make();
    std::map<std::int64_t, CachedSpeakerEmbedding> cache;
    EXPECT_TRUE(runWindowStep(extractor, { 0, 0, 0.5, {} }, someFeatures(), cache).empty());
    EXPECT_TRUE(runWindowStep(extractor, { 0, 0, 0.5, { {}, {} } }, someFeatures(), cache).empty());
    EXPECT_EQ(models.embeddingCalls, 0);
}

} // namespace
} // namespace velquor
