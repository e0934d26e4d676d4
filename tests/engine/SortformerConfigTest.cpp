/*
 * Checks the arithmetic around a speaker diarization model's streaming sizes: which values a
 * configuration corrects, which it refuses, and how buffers, result frames and feature chunks
 * follow from them. Most tests build a configuration through one helper or a preset and compare
 * derived numbers. The later ones pass the default configuration on to the streaming state and the
 * feature loader, so their expected figures rest on its sizes.
 */
#include "engine/foundation/SortformerConfig.hpp"

#include "engine/diarization/sortformer/SortformerError.hpp"
#include "engine/diarization/sortformer/SortformerFeatureLoader.hpp"
#include "engine/diarization/sortformer/SortformerStreamingState.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace velquor {
namespace {

using ModelNames::Sortformer::ModelPrecision;

// The first five numbers go into the configuration, the last three are the sizes it must store.
// The name becomes part of the test's name, so it has to be unique and free of spaces.
struct SizeRuleCase {
    std::string name;
    std::int64_t chunkLen;
    std::int64_t fifoLen;
    std::int64_t spkcacheLen;
    std::int64_t updatePeriod;
    std::int64_t silFramesPerSpk;
    std::int64_t storedChunkLen;
    std::int64_t storedCacheLen;
    std::int64_t storedPeriod;
};

// Fixes what the size rules do not concern. The left context is 1 here, which counts in the chunk
// span compared further down.
SortformerConfig made(std::int64_t chunkLen, std::int64_t fifoLen, std::int64_t spkcacheLen, std::int64_t period,
    std::int64_t silFramesPerSpk, std::int64_t rightContext = 7)
{
    return SortformerConfig::make(std::nullopt, ModelPrecision::fp16, chunkLen, 1, rightContext, fifoLen, spkcacheLen,
        period, 0.2F, silFramesPerSpk, 0.25F, 0.05F, 0.75F, 1.5F, 0.5F, false);
}

class SortformerConfigSizeRules : public testing::TestWithParam<SizeRuleCase> { };

TEST_P(SortformerConfigSizeRules, StoresSizesTheStateCanHold)
{
    auto const& row = GetParam();
    auto const config = made(row.chunkLen, row.fifoLen, row.spkcacheLen, row.updatePeriod, row.silFramesPerSpk);
    EXPECT_EQ(config.chunkLen, row.storedChunkLen);
    EXPECT_EQ(config.spkcacheLen, row.storedCacheLen);
    EXPECT_EQ(config.spkcacheUpdatePeriod, row.storedPeriod);
}

// The cache needs room for the silence rows and one more for each of four speakers: (3 + 1) * 4 =
// 16, so 10 is raised. The period is held between the chunk and FIFO plus chunk: 100 falls to 40 +
// 6 = 46 and 2 rises to 6. The last row shows the order: the chunk becomes 1 first, and the period
// is then measured against that 1, not against 0.
INSTANTIATE_TEST_SUITE_P(SortformerConfig, SortformerConfigSizeRules,
    testing::Values(SizeRuleCase { "zeroChunkBecomesOne", 0, 40, 188, 31, 3, 1, 188, 31 },
        SizeRuleCase { "cacheHoldsSilenceRowsPlusOne", 6, 40, 10, 31, 3, 6, 16, 31 },
        SizeRuleCase { "periodCappedAtFifoPlusChunk", 6, 40, 188, 100, 3, 6, 188, 46 },
        SizeRuleCase { "periodRaisedToChunk", 6, 40, 188, 2, 3, 6, 188, 6 },
        SizeRuleCase { "periodRaisedToTheRaisedChunk", 0, 0, 188, 0, 3, 1, 188, 1 }),
    [](auto const& info) { return info.param.name; });

TEST(SortformerConfig, RefusesNegativeAndOverflowingSizes)
{
    // This is 2^61 - 1, which fits its type but leaves no room for multiplying: one more, times
    // four speakers, is 2^63, just past the largest value.
    auto const huge = std::numeric_limits<std::int64_t>::max() / 4;
    EXPECT_THROW(made(huge, 40, 188, 31, 3), std::invalid_argument);
    EXPECT_THROW(made(6, huge, 188, 31, 3), std::invalid_argument);
    EXPECT_THROW(made(6, 40, huge, 31, 3), std::invalid_argument);
    EXPECT_THROW(made(6, 40, 188, 31, huge), std::invalid_argument);
    EXPECT_THROW(made(6, 40, 188, 31, 3, -1), std::invalid_argument);
    // Large alone is no reason to refuse: 2^40 rows of 512 values make 2^49, which still fits.
    EXPECT_NO_THROW(made(6, 40, std::int64_t { 1 } << 40, 31, 3));
}

TEST(SortformerConfig, PresetsFollowTheirVariantAndSatisfyTheRules)
{
    EXPECT_EQ(SortformerConfig::defaults(), SortformerConfig::fastV2_1());
    EXPECT_EQ(SortformerConfig::defaults().modelVariant, ModelNames::Sortformer::Variant::fastV2_1);
    EXPECT_EQ(SortformerConfig::highContextV2().chunkMelFrames(), 3048);
    // The 3048 - 2720 = 328 mel frames left over are the context on both sides of the core.
    EXPECT_EQ(SortformerConfig::highContextV2().coreFrames(), 2720);
    EXPECT_EQ(SortformerConfig::efficientV2_1().chunkMelFrames(), 264);
    EXPECT_EQ(SortformerConfig::balancedV2().fifoLen, 188);
    EXPECT_FLOAT_EQ(SortformerConfig::defaults().frameDurationSeconds(), 0.08F);
    // Sends each preset's own values through make(). Getting an equal configuration back shows
    // that no size had to be corrected.
    for (auto const& preset : { SortformerConfig::fastV2(), SortformerConfig::fastV2_1(),
             SortformerConfig::balancedV2(), SortformerConfig::balancedV2_1(), SortformerConfig::highContextV2(),
             SortformerConfig::highContextV2_1(), SortformerConfig::efficientV2_1() }) {
        auto ruled = SortformerConfig::make(preset.modelVariant, preset.precision, preset.chunkLen,
            preset.chunkLeftContext, preset.chunkRightContext, preset.fifoLen, preset.spkcacheLen,
            preset.spkcacheUpdatePeriod, preset.silenceThreshold, preset.spkcacheSilFramesPerSpk,
            preset.predScoreThreshold, preset.scoresBoostLatest, preset.strongBoostRate, preset.weakBoostRate,
            preset.minPosScoresRate, preset.debugMode);
        EXPECT_EQ(ruled, preset);
    }
}

TEST(SortformerConfig, CompatibilityComparesChunkSpanFifoAndCache)
{
    EXPECT_TRUE(SortformerConfig::fastV2().isCompatible(SortformerConfig::fastV2_1()));
    EXPECT_FALSE(SortformerConfig::fastV2().isCompatible(SortformerConfig::balancedV2()));
    // The chunk lengths differ, but the spans agree: 1 + 6 + 7 and 1 + 7 + 6 are both 14.
    EXPECT_TRUE(made(6, 40, 188, 31, 3, 7).isCompatible(made(7, 40, 188, 31, 3, 6)));
    EXPECT_FALSE(made(6, 40, 188, 31, 3).isCompatible(made(6, 40, 200, 31, 3)));
}

TEST(SortformerStreamingState, CleanupEmptiesTheSilenceMeanAFreshStateHoldsAsZeros)
{
    auto const config = SortformerConfig::defaults();
    SortformerStreamingState state(config);
    EXPECT_EQ(state.meanSilenceEmbedding, std::vector<float>(512, 0.0F));
    // Room for the cache plus one update period, and below for the FIFO plus one chunk. A vector
    // may reserve more than asked, hence the lower bound.
    EXPECT_GE(state.spkcache.capacity(), std::size_t { (188 + 31) * 512 });
    EXPECT_GE(state.fifo.capacity(), std::size_t { (40 + 6) * 512 });
    EXPECT_FALSE(state.spkcachePreds.has_value());

    // One row of 512 values, with a prediction for each of four speakers, gives the clean-up
    // something to remove.
    state.fifo.assign(512, 1.0F);
    state.fifoLength = 1;
    state.fifoPreds = std::vector<float>(4, 0.5F);
    state.spkcachePreds = std::vector<float>(4, 0.5F);
    state.silenceFrameCount = 3;
    state.cleanup();
    EXPECT_TRUE(state.fifo.empty());
    // Empty, not 512 zeros: a cleaned state is not equal to a fresh one, and code that indexes the
    // mean must not assume its size.
    EXPECT_TRUE(state.meanSilenceEmbedding.empty());
    EXPECT_EQ(state.fifoLength, 0);
    EXPECT_EQ(state.silenceFrameCount, 0);
    EXPECT_FALSE(state.fifoPreds.has_value());
    EXPECT_FALSE(state.spkcachePreds.has_value());
}

TEST(StreamingUpdateResult, FrameCountsAreRowsOfItsSpeakers)
{
    // 24 values over 4 speakers are 6 rows; 30 give 7, as the two left over do not fill a row.
    StreamingUpdateResult const result { std::vector<float>(24), std::vector<float>(30), 4 };
    EXPECT_EQ(result.confirmedFrameCount(), 6);
    EXPECT_EQ(result.tentativeFrameCount(), 7);
}

// A signal of +0.1 and -0.1 in turns of 25 samples, so that the features come from sound and not
// from silence.
std::vector<float> squareWave(std::size_t count)
{
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = 0.1F * static_cast<float>((i % 50) < 25 ? 1 : -1);
    return samples;
}

TEST(SortformerFeatureLoader, CutsChunksOnlyWhereTheRightContextIsComplete)
{
    auto const config = SortformerConfig::defaults();
    // About 80 mel frames: less the 56 of right context, 24 remain, too few for a core of 48.
    SortformerFeatureLoader shortLoader(config, squareWave(80 * 160));
    EXPECT_EQ(shortLoader.numChunks(), 0);
    EXPECT_FALSE(shortLoader.next().has_value());

    // About 1000 mel frames: (1000 - 56) / 48 = 19 chunks.
    SortformerFeatureLoader loader(config, squareWave(999 * 160));
    EXPECT_EQ(loader.numChunks(), 19);
    std::int64_t chunks = 0;
    while (auto const chunk = loader.next()) {
        // The first chunk has nothing to its left: 48 + 56 = 104 frames. Later ones carry 8 frames
        // of left context, 8 + 48 + 56 = 112. Each frame holds 128 features.
        auto const frames = chunks == 0 ? 104 : 112;
        EXPECT_EQ(chunk->leftOffset, chunks == 0 ? 0 : 8) << chunks;
        EXPECT_EQ(chunk->rightOffset, 56);
        EXPECT_EQ(chunk->chunkLength, frames) << chunks;
        EXPECT_EQ(chunk->chunkFeatures.size(), std::size_t(frames * 128)) << chunks;
        ++chunks;
    }
    EXPECT_EQ(chunks, 19);
    // A loader that has run out stays that way when asked again.
    EXPECT_FALSE(loader.next().has_value());
}

// The full text is compared, so a prefix or suffix added to these messages would show.
TEST(SortformerError, LengthErrorsAppendTheirMessageOnly)
{
    EXPECT_STREQ(SortformerError::insufficientPredsLength("4 < 8").what(), "Insufficient preds length: 4 < 8");
    EXPECT_STREQ(SortformerError::insufficientChunkLength("40 > 30").what(), "Insufficient chunk length: 40 > 30");
}

} // namespace
} // namespace velquor
