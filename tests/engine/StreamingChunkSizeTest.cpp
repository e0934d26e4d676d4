/*
 * Pins the numbers each streaming window size carries and the handling of the encoder's cache
 * arrays. The size table is checked twice, against literal values and against the arithmetic that
 * ties them together, so one constant cannot change alone unnoticed. The cache tests cover
 * creation, refusal of bad shapes and extraction from a prediction's output.
 */
#include "engine/asr/streaming/StreamingChunkSize.hpp"
#include "engine/asr/streaming/EncoderCacheManager.hpp"
#include "platform/coreml/MLFeatureValue.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velquor::streaming_chunk_size_test {
namespace {

using lumora::coreml::MLDictionaryFeatureProvider;
using lumora::coreml::MLFeatureValue;
using lumora::coreml::MLMultiArray;
using lumora::coreml::MLMultiArrayDataType;

// One expected row per size. In these rows valid times frameMs also equals the shift in
// milliseconds at 16 samples each: 2 x 40 = 80, 4 x 80 = 320 and 16 x 80 = 1280.
struct SizeRow {
    char const* name;
    StreamingChunkSize size;
    std::int64_t chunk, shift, duration, mel, valid, preCache;
    char const* subdirectory;
    Repo repository;
    std::int64_t frameMs;
    std::int64_t overlap;
};

TEST(StreamingChunkSize, EachSizeCarriesItsConstantsAndTheirIdentities)
{
    SizeRow const rows[] = {
        { "ms160", StreamingChunkSize::ms160, 2560, 1280, 160, 17, 2, 16, "160ms", Repo::parakeetEou160, 40, 1280 },
        { "ms320 keeps 630 ms", StreamingChunkSize::ms320, 10080, 5120, 630, 64, 4, 9, "320ms", Repo::parakeetEou320,
            80, 4960 },
        { "ms1280", StreamingChunkSize::ms1280, 20480, 20480, 1280, 129, 16, 16, "1280ms", Repo::parakeetEou1280, 80,
            0 },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(chunkSamples(row.size), row.chunk);
        EXPECT_EQ(shiftSamples(row.size), row.shift);
        EXPECT_EQ(durationMs(row.size), row.duration);
        EXPECT_EQ(melFrames(row.size), row.mel);
        EXPECT_EQ(validOutputLen(row.size), row.valid);
        EXPECT_EQ(preCacheSize(row.size), row.preCache);
        EXPECT_EQ(modelSubdirectory(row.size), row.subdirectory);
        EXPECT_EQ(repo(row.size), row.repository);
        EXPECT_EQ(millisecondsPerFrame(row.size), row.frameMs);
        EXPECT_EQ(chunkSamples(row.size) - shiftSamples(row.size), row.overlap);
        // One mel frame per 160 samples plus one: 2560 gives 17, 10080 gives 64 and 20480 gives
        // 129.
        EXPECT_EQ(melFrames(row.size), chunkSamples(row.size) / 160 + 1);
        // At 16 samples per millisecond, 630 ms is 10080 samples, which is why the ms320 row holds
        // 630 and not 320.
        EXPECT_EQ(durationMs(row.size) * 16, chunkSamples(row.size));
    }
}

// Returns a count, so a failing comparison shows how many elements were not zero.
std::int64_t zeros(MLMultiArray const& array)
{
    std::int64_t count = 0;
    for (std::int64_t i = 0; i < array.count(); ++i) {
        count += array.value(i) == 0.0 ? 1 : 0;
    }
    return count;
}

TEST(EncoderCacheManager, InitialCachesAreZeroArraysOfTheirShapesAndTypes)
{
    auto const caches = EncoderCacheManager::createInitialCaches({ { 17, 1, 70, 512 }, { 17, 1, 512, 8 }, { 1 } });
    ASSERT_TRUE(caches.channel && caches.time && caches.len);
    EXPECT_EQ(caches.channel->dataType(), MLMultiArrayDataType::float32);
    // The product of the shape: 17 x 1 x 70 x 512 = 609280. The time cache has 17 x 1 x 512 x 8 =
    // 69632.
    EXPECT_EQ(caches.channel->count(), 609280);
    EXPECT_EQ(zeros(*caches.channel), 609280);
    EXPECT_EQ(caches.time->dataType(), MLMultiArrayDataType::float32);
    EXPECT_EQ(caches.time->count(), 69632);
    EXPECT_EQ(zeros(*caches.time), 69632);
    EXPECT_EQ(caches.len->dataType(), MLMultiArrayDataType::int32);
    EXPECT_EQ(caches.len->count(), 1);
    EXPECT_EQ(caches.len->value(0), 0.0);
}

TEST(EncoderCacheManager, AShapeTheArrayRefusesFailsTheWholeCreation)
{
    // Only the middle shape is bad, so a valid channel shape must not lead to a partly filled
    // result.
    EXPECT_ANY_THROW((void)EncoderCacheManager::createInitialCaches({ { 17, 1, 70, 512 }, { 17, -1, 512, 8 }, { 1 } }));
    EXPECT_ANY_THROW((void)EncoderCacheManager::createZeroArray({ -3 }, MLMultiArrayDataType::float32));
}

TEST(EncoderCacheManager, OnlyTheCachesAnOutputHoldsAsArraysAreExtracted)
{
    auto const time = MLMultiArray::make({ 17, 1, 512, 8 }, MLMultiArrayDataType::float32);
    // Three cases in one output: the time cache is an array, the channel entry exists but holds an
    // integer, and the length entry is absent. The last two must both come back null.
    MLDictionaryFeatureProvider const output({
        { "new_cache_last_time", MLFeatureValue::make(time) },
        { "new_cache_last_channel", MLFeatureValue::make(std::int64_t { 3 }) },
    });
    auto const caches = EncoderCacheManager::extractCachesFromOutput(
        output, "new_cache_last_channel", "new_cache_last_time", "new_cache_last_channel_len");
    EXPECT_EQ(caches.channel, nullptr);
    // Compares handles, not contents: the result must refer to the very array the output held.
    EXPECT_EQ(caches.time, time);
    EXPECT_EQ(caches.len, nullptr);
}

} // namespace
} // namespace velquor::streaming_chunk_size_test
