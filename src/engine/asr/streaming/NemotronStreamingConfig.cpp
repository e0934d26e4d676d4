/*
 * Loads the dimensions of a streaming model from its metadata and checks them before tensors are
 * sized from them. Loading replaces unusable fields with fallbacks but does no range checks, so a
 * caller has to run validate itself. The checks share small helpers that throw with the field's
 * name, its value and the rule it broke, and the first failure ends the run.
 */
#include "engine/asr/streaming/NemotronStreamingConfig.hpp"

#include "engine/asr/ASRError.hpp"
#include "engine/asr/detail/ShapeText.hpp"
#include "engine/asr/streaming/detail/MetadataFields.hpp"
#include "platform/json/JsonDecodeError.hpp"

#include <limits>
#include <string>

namespace velquor {
namespace {

// An inclusive limit: exactly 2147483648 bytes still passes.
constexpr std::int64_t largestNemotronTensorBytes = std::int64_t { 1 } << 31;

void requireField(bool holds, char const* field, std::string const& value, char const* rule)
{
    if (!holds) {
        throw ASRError::processingFailed(
            std::string("NemotronStreamingConfig.") + field + " must be " + rule + ", got " + value);
    }
}

void requirePositive(std::int64_t value, char const* field)
{
    requireField(value >= 1, field, std::to_string(value), "at least 1");
}

// Whether float32 elements of `shape` fit the largest tensor; every dimension is already at least 1.
bool fitsFloatTensor(std::vector<std::int64_t> const& shape)
{
    // Starts at the size of one float, so the product counts bytes: {1, 24, 70, 1024} gives
    // 6881280.
    std::int64_t bytes = 4;
    for (auto const dimension : shape) {
        // The limit is tested after every factor. As no dimension is below 1 the product never
        // shrinks, so the first excess settles the answer.
        if (__builtin_mul_overflow(bytes, dimension, &bytes) || bytes > largestNemotronTensorBytes) {
            return false;
        }
    }
    return true;
}

void requireTensorShape(std::vector<std::int64_t> const& shape, char const* field)
{
    auto const text = detail::shapeList(shape);
    // Tested first because an empty shape would pass both later checks: the loop would not run and
    // the product would stay at 4 bytes.
    requireField(!shape.empty(), field, text, "a shape of at least one dimension");
    for (auto const dimension : shape) {
        requireField(dimension >= 1, field, text, "of dimensions at least 1");
    }
    // Has to follow the loop above: a zero or negative dimension could pull the product back under
    // the limit.
    requireField(fitsFloatTensor(shape), field, text, "at most 2^31 bytes of float32");
}

} // namespace

NemotronStreamingConfig NemotronStreamingConfig::from(std::filesystem::path const& metadataFile)
{
    auto const document = detail::readMetadata(metadataFile);
    if (!document.is_object() && !document.is_array()) {
        // Only an object or an array reads as a document here, as the models' own reader has it.
        throw lumora::json::JsonDecodeError::dataCorrupted("metadata.json holds a bare value, not an object");
    }
    // Only an array gets this far without being an object, so the two failures keep separate error
    // types.
    if (!document.is_object()) {
        throw ASRError::processingFailed("Invalid metadata.json format");
    }
    // A missing key and a value of the wrong type end alike: both take the fallback.
    auto const integer = [&](char const* key, std::int64_t fallback) {
        return detail::metadataInteger(document, key).value_or(fallback);
    };
    auto const shape = [&](char const* key, std::vector<std::int64_t> fallback) {
        return detail::metadataIntegers(document, key).value_or(std::move(fallback));
    };
    // Every member is assigned below, so the member initialisers do not show through: an empty
    // object gives 112 frames per chunk, a default-constructed config 224.
    NemotronStreamingConfig config;
    config.sampleRate = integer("sample_rate", 16000);
    config.melFeatures = integer("mel_features", 128);
    config.chunkMelFrames = integer("chunk_mel_frames", 112);
    config.chunkMs = integer("chunk_ms", 1120);
    config.preEncodeCache = integer("pre_encode_cache", 9);
    config.totalMelFrames = integer("total_mel_frames", 121);
    config.vocabSize = integer("vocab_size", 1024);
    config.blankIdx = integer("blank_idx", 1024);
    config.encoderDim = integer("encoder_dim", 1024);
    config.decoderHidden = integer("decoder_hidden", 640);
    config.decoderLayers = integer("decoder_layers", 2);
    config.cacheChannelShape = shape("cache_channel_shape", { 1, 24, 70, 1024 });
    config.cacheTimeShape = shape("cache_time_shape", { 1, 24, 1024, 8 });
    return config;
}

// The order matters: single fields are checked before the rules that combine them, and those rules
// rely on factors of at least 1.
void NemotronStreamingConfig::validate() const
{
    requirePositive(sampleRate, "sampleRate");
    requirePositive(melFeatures, "melFeatures");
    requirePositive(chunkMelFrames, "chunkMelFrames");
    requirePositive(chunkMs, "chunkMs");
    requirePositive(totalMelFrames, "totalMelFrames");
    // Runs after totalMelFrames is known to be positive. The rule's temporary string lives until
    // the call ends, so passing its c_str is valid.
    requireField(preEncodeCache >= 0 && preEncodeCache <= totalMelFrames, "preEncodeCache",
        std::to_string(preEncodeCache),
        ("between 0 and totalMelFrames (" + std::to_string(totalMelFrames) + ")").c_str());
    requirePositive(vocabSize, "vocabSize");
    requireField(detail::fitsInt32(blankIdx), "blankIdx", std::to_string(blankIdx), "within 32 bits");
    requirePositive(encoderDim, "encoderDim");
    requirePositive(decoderHidden, "decoderHidden");
    requirePositive(decoderLayers, "decoderLayers");
    // The product itself is discarded; only the overflow flag counts. Once this holds,
    // chunkSamples can multiply without overflow, up to 57646075230342348 frames.
    std::int64_t samples = 0;
    requireField(!__builtin_mul_overflow(chunkMelFrames, std::int64_t { 160 }, &samples), "chunkMelFrames",
        std::to_string(chunkMelFrames), "at most 2^63 / 160 (chunkSamples overflows)");
    requireTensorShape(cacheChannelShape, "cacheChannelShape");
    requireTensorShape(cacheTimeShape, "cacheTimeShape");
    // One state tensor holds layers x 1 x hidden floats: 2 layers of 640 take 5120 bytes.
    requireField(fitsFloatTensor({ decoderLayers, 1, decoderHidden }), "decoderHidden",
        std::to_string(decoderLayers) + " layers of " + std::to_string(decoderHidden), "at most 2^31 bytes of state");
    // Both factors can pass alone and still be too large together, so the product is checked: 128
    // bands of 233 frames take 119296 bytes.
    requireField(fitsFloatTensor({ 1, melFeatures, totalMelFrames }), "totalMelFrames",
        std::to_string(melFeatures) + " bands of " + std::to_string(totalMelFrames) + " frames",
        "at most 2^31 bytes of encoder input");
}

} // namespace velquor
