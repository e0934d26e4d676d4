/*
 * Builds diarizer settings through one checked factory. make() first rejects negative sizes, then
 * raises or caps the others to their limits, and finally tries the products formed from the
 * results so that an overflow shows up here and not in later arithmetic. The presets hold no
 * numbers of their own: each asks defaultConfiguration() for the settings of its variant.
 */
#include "engine/foundation/SortformerConfig.hpp"

#include "engine/foundation/ModelNames+Diarization.hpp"

#include <algorithm>
#include <stdexcept>

namespace velquor {
namespace {

// Signed overflow is undefined in C++, so the builtin detects it and a sum is returned only when
// it is exact.
std::int64_t checkedSum(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        throw std::invalid_argument("Sortformer sizes overflow 64 bits");
    }
    return sum;
}

std::int64_t checkedProduct(std::int64_t a, std::int64_t b)
{
    std::int64_t product = 0;
    if (__builtin_mul_overflow(a, b, &product)) {
        throw std::invalid_argument("Sortformer sizes overflow 64 bits");
    }
    return product;
}

} // namespace

SortformerConfig SortformerConfig::make(std::optional<ModelNames::Sortformer::Variant> modelVariant,
    ModelNames::Sortformer::ModelPrecision precision, std::int64_t chunkLen, std::int64_t chunkLeftContext,
    std::int64_t chunkRightContext, std::int64_t fifoLen, std::int64_t spkcacheLen, std::int64_t spkcacheUpdatePeriod,
    float silenceThreshold, std::int64_t spkcacheSilFramesPerSpk, float predScoreThreshold, float scoresBoostLatest,
    float strongBoostRate, float weakBoostRate, float minPosScoresRate, bool debugMode)
{
    // The chunk length, cache length and update period are not tested here, because the limits
    // below lift a negative one to a valid minimum.
    if (chunkLeftContext < 0 || chunkRightContext < 0 || fifoLen < 0 || spkcacheSilFramesPerSpk < 0) {
        throw std::invalid_argument("Sortformer sizes must not be negative");
    }
    SortformerConfig config;
    config.modelVariant = modelVariant;
    config.precision = precision;
    // Set before the update period, whose limits read this corrected value and not the argument: a
    // chunk of 0 counts as 1.
    config.chunkLen = std::max<std::int64_t>(chunkLen, 1);
    config.chunkLeftContext = chunkLeftContext;
    config.chunkRightContext = chunkRightContext;
    config.fifoLen = fifoLen;
    config.spkcacheSilFramesPerSpk = spkcacheSilFramesPerSpk;
    // Each of the 4 speakers gets its silence rows plus one. With 3 silence frames the minimum is
    // (3 + 1) * 4 = 16, so a request for 10 becomes 16 while 188 stays.
    config.spkcacheLen = std::max(spkcacheLen, checkedProduct(checkedSum(spkcacheSilFramesPerSpk, 1), numSpeakers));
    // With fifoLen 40 and chunkLen 6 the range is 6 to 46: 31 stays, 60 becomes 46 and 2 becomes
    // 6. The range is never empty, since fifoLen is not negative.
    config.spkcacheUpdatePeriod
        = std::max(std::min(spkcacheUpdatePeriod, checkedSum(fifoLen, config.chunkLen)), config.chunkLen);
    config.silenceThreshold = silenceThreshold;
    config.predScoreThreshold = predScoreThreshold;
    config.scoresBoostLatest = scoresBoostLatest;
    config.strongBoostRate = strongBoostRate;
    config.weakBoostRate = weakBoostRate;
    config.minPosScoresRate = minPosScoresRate;
    config.debugMode = debugMode;
    // Every product the state, the loader and the models form from these sizes.
    auto const span = checkedSum(checkedSum(config.chunkLen, chunkLeftContext), chunkRightContext);
    // The results are dropped; only the throw on overflow counts. A chunk of 6 with contexts 1 and
    // 7 spans 14 frames, hence 14 * 8 = 112 mel frames, the product chunkMelFrames() later forms
    // unchecked.
    checkedProduct(span, subsamplingFactor);
    checkedProduct(checkedProduct(span, preEncoderDims), subsamplingFactor);
    checkedProduct(checkedSum(config.spkcacheLen, config.spkcacheUpdatePeriod), preEncoderDims);
    checkedProduct(checkedSum(config.fifoLen, config.chunkLen), preEncoderDims);
    checkedProduct(checkedSum(checkedSum(config.spkcacheLen, config.fifoLen), span), preEncoderDims);
    return config;
}

SortformerConfig SortformerConfig::defaults() { return fastV2_1(); }
SortformerConfig SortformerConfig::fastV2()
{
    return ModelNames::Sortformer::defaultConfiguration(ModelNames::Sortformer::Variant::fastV2);
}
SortformerConfig SortformerConfig::fastV2_1()
{
    return ModelNames::Sortformer::defaultConfiguration(ModelNames::Sortformer::Variant::fastV2_1);
}
SortformerConfig SortformerConfig::balancedV2()
{
    return ModelNames::Sortformer::defaultConfiguration(ModelNames::Sortformer::Variant::balancedV2);
}
SortformerConfig SortformerConfig::balancedV2_1()
{
    return ModelNames::Sortformer::defaultConfiguration(ModelNames::Sortformer::Variant::balancedV2_1);
}
SortformerConfig SortformerConfig::highContextV2()
{
    return ModelNames::Sortformer::defaultConfiguration(ModelNames::Sortformer::Variant::highContextV2);
}
SortformerConfig SortformerConfig::highContextV2_1()
{
    return ModelNames::Sortformer::defaultConfiguration(ModelNames::Sortformer::Variant::highContextV2_1);
}
SortformerConfig SortformerConfig::efficientV2_1()
{
    return ModelNames::Sortformer::defaultConfiguration(ModelNames::Sortformer::Variant::efficientV2_1);
}

} // namespace velquor
