#pragma once

#include "engine/foundation/SortformerModelVariant.hpp"

#include <optional>

namespace velquor {

// Settings of the streaming Sortformer diarizer. Lengths and contexts count output frames (8 mel frames, 80 ms).
struct SortformerConfig {
    // The model these settings were made for; none for settings built by hand.
    std::optional<ModelNames::Sortformer::Variant> modelVariant;
    ModelNames::Sortformer::ModelPrecision precision = ModelNames::Sortformer::ModelPrecision::fp16;
    int numSpeakers = 4;
    int preEncoderDims = 512;
    int subsamplingFactor = 8; // mel frames per output frame
    int chunkLen = 6;
    int chunkLeftContext = 1;
    int chunkRightContext = 7;
    int fifoLen = 40;
    int spkcacheLen = 188;
    int spkcacheUpdatePeriod = 31;
    int spkcacheSilFramesPerSpk = 3; // frames
    bool debugMode = false;
    int sampleRate = 16000; // samples per second
    int melWindow = 400; // samples
    int melStride = 160; // samples
    int melFeatures = 128; // mel bands
    float silenceThreshold = 0.2F;
    float predScoreThreshold = 0.25F;
    float scoresBoostLatest = 0.05F;
    float strongBoostRate = 0.75F;
    float weakBoostRate = 1.5F;
    float minPosScoresRate = 0.5F;
    int maxIndex = 99999;

    friend bool operator==(SortformerConfig const&, SortformerConfig const&) = default;
};

} // namespace velquor
