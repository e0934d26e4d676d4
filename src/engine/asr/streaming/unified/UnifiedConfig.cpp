/*
 * Turns frame counts into samples and milliseconds, and checks that these conversions are defined.
 * The size methods multiply and divide unchecked, so they rely on validate() having passed: it
 * makes sampleRate a positive divisor and bounds the products. Single fields are checked through
 * require() before the sums that combine them, and the first broken rule throws.
 */
#include "engine/asr/streaming/unified/UnifiedConfig.hpp"

#include "engine/asr/ASRError.hpp"

#include <cstdint>
#include <limits>

namespace velquor {
namespace {

void require(bool holds, char const* field, std::int64_t value, char const* rule)
{
    if (!holds) {
        throw ASRError::processingFailed(
            std::string("UnifiedConfig.") + field + " must be " + rule + ", got " + std::to_string(value));
    }
}

// The builtins report an overflow instead of running into undefined behaviour, and the second
// product is tried only when the first one fits.
bool productFits(std::int64_t a, std::int64_t b, std::int64_t c = 1)
{
    std::int64_t ab = 0;
    std::int64_t abc = 0;
    return !__builtin_mul_overflow(a, b, &ab) && !__builtin_mul_overflow(ab, c, &abc);
}

} // namespace

std::string UnifiedConfig::contextSuffix() const
{
    return std::to_string(leftFrames) + "_" + std::to_string(chunkFrames) + "_" + std::to_string(rightFrames);
}

std::int64_t UnifiedConfig::windowSamples() const { return (leftFrames + chunkFrames + rightFrames) * frameSamples; }

std::int64_t UnifiedConfig::chunkSamples() const { return chunkFrames * frameSamples; }

std::int64_t UnifiedConfig::rightSamples() const { return rightFrames * frameSamples; }

// Multiplies by 1000 before dividing, so that parts of a second are kept: 13 chunk and 13 right
// frames of 1 280 samples at 16 kHz give 33 280 * 1000 / 16 000 = 2 080 ms.
std::int64_t UnifiedConfig::latencyMs() const { return (chunkFrames + rightFrames) * frameSamples * 1000 / sampleRate; }

void UnifiedConfig::validate() const
{
    require(leftFrames >= 0, "leftFrames", leftFrames, "at least 0");
    require(chunkFrames > 0, "chunkFrames", chunkFrames, "positive");
    require(rightFrames >= 0, "rightFrames", rightFrames, "at least 0");
    require(sampleRate > 0, "sampleRate", sampleRate, "positive");
    require(frameSamples > 0, "frameSamples", frameSamples, "positive");
    require(melFeatures > 0, "melFeatures", melFeatures, "positive");
    require(decoderLayers > 0, "decoderLayers", decoderLayers, "positive");
    require(decoderHidden > 0, "decoderHidden", decoderHidden, "positive");
    // UnifiedRnntDecoder::reset() narrows this index to a 32-bit token.
    require(
        blankIdx >= std::numeric_limits<std::int32_t>::min() && blankIdx <= std::numeric_limits<std::int32_t>::max(),
        "blankIdx", blankIdx, "within 32 bits");
    require(maxSymbolsPerFrame >= 0, "maxSymbolsPerFrame", maxSymbolsPerFrame, "at least 0");
    // Each count is below 2^62, so their sum cannot overflow before the products are checked.
    auto const limit = std::numeric_limits<std::int64_t>::max() / 4;
    // The limits must be tested first, since the later terms add the counts. The window product
    // also covers chunkSamples() and rightSamples(), whose counts are no larger, and the factor
    // 1000 is the one in latencyMs().
    if (leftFrames >= limit || chunkFrames >= limit || rightFrames >= limit
        || !productFits(leftFrames + chunkFrames + rightFrames, frameSamples)
        || !productFits(chunkFrames + rightFrames, frameSamples, 1000)) {
        throw ASRError::processingFailed("UnifiedConfig.windowSamples overflows: " + std::to_string(leftFrames) + " + "
            + std::to_string(chunkFrames) + " + " + std::to_string(rightFrames) + " frames of "
            + std::to_string(frameSamples) + " samples");
    }
}

} // namespace velquor
