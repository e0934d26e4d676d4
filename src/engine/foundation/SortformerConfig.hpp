#pragma once

#include "engine/foundation/SortformerModelVariant.hpp"

#include <cstdint>
#include <optional>

namespace velquor {

// Settings of the streaming Sortformer diarizer. Lengths and contexts count output frames (8 mel frames, 80 ms).
// Build one through `make` or a preset: they apply the size rules the state and the compression rely on.
struct SortformerConfig {
    // The model these settings were made for; none for settings built by hand.
    std::optional<ModelNames::Sortformer::Variant> modelVariant;
    ModelNames::Sortformer::ModelPrecision precision = ModelNames::Sortformer::ModelPrecision::fp16;
    static constexpr std::int64_t numSpeakers = 4;
    static constexpr std::int64_t preEncoderDims = 512;
    static constexpr std::int64_t subsamplingFactor = 8; // mel frames per output frame
    std::int64_t chunkLen = 6;
    std::int64_t chunkLeftContext = 1;
    std::int64_t chunkRightContext = 7;
    std::int64_t fifoLen = 40;
    std::int64_t spkcacheLen = 188;
    std::int64_t spkcacheUpdatePeriod = 31;
    std::int64_t spkcacheSilFramesPerSpk = 3; // frames
    bool debugMode = false;
    static constexpr std::int64_t sampleRate = 16000; // samples per second
    static constexpr std::int64_t melWindow = 400; // samples
    static constexpr std::int64_t melStride = 160; // samples
    static constexpr std::int64_t melFeatures = 128; // mel bands
    float silenceThreshold = 0.2F;
    float predScoreThreshold = 0.25F;
    float scoresBoostLatest = 0.05F;
    float strongBoostRate = 0.75F;
    float weakBoostRate = 1.5F;
    float minPosScoresRate = 0.5F;
    static constexpr std::int64_t maxIndex = 99999;

    // Applies the size rules: a chunk of at least one frame, a cache that holds every speaker's silence rows plus one,
    // an update period within [chunkLen, fifoLen + chunkLen]. Throws std::invalid_argument for a negative size or
    // sizes whose working products overflow 64 bits.
    static SortformerConfig make(std::optional<ModelNames::Sortformer::Variant> modelVariant,
        ModelNames::Sortformer::ModelPrecision precision, std::int64_t chunkLen, std::int64_t chunkLeftContext,
        std::int64_t chunkRightContext, std::int64_t fifoLen, std::int64_t spkcacheLen,
        std::int64_t spkcacheUpdatePeriod, float silenceThreshold, std::int64_t spkcacheSilFramesPerSpk,
        float predScoreThreshold, float scoresBoostLatest, float strongBoostRate, float weakBoostRate,
        float minPosScoresRate, bool debugMode);

    static SortformerConfig defaults();
    static SortformerConfig fastV2();
    static SortformerConfig fastV2_1();
    static SortformerConfig balancedV2();
    static SortformerConfig balancedV2_1();
    static SortformerConfig highContextV2();
    static SortformerConfig highContextV2_1();
    static SortformerConfig efficientV2_1();

    float frameDurationSeconds() const
    {
        return static_cast<float>(melStride) * static_cast<float>(subsamplingFactor) / static_cast<float>(sampleRate);
    }
    // Mel frames of one full model chunk.
    std::int64_t chunkMelFrames() const
    {
        return (chunkLen + chunkLeftContext + chunkRightContext) * subsamplingFactor;
    }
    // Mel frames of one chunk's core.
    std::int64_t coreFrames() const { return chunkLen * subsamplingFactor; }

    // Whether a model made for `other` takes these settings: the same chunk span, FIFO and cache.
    bool isCompatible(SortformerConfig const& other) const
    {
        return chunkMelFrames() == other.chunkMelFrames() && fifoLen == other.fifoLen
            && spkcacheLen == other.spkcacheLen;
    }

    friend bool operator==(SortformerConfig const&, SortformerConfig const&) = default;
};

} // namespace velquor
