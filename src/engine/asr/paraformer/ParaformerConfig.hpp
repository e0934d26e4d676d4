#pragma once

#include <array>
#include <cstdint>

namespace velquor {

// The fixed sizes and ids of the Paraformer models.
struct ParaformerConfig {
    ParaformerConfig() = delete;

    static constexpr int featureDim = 560;
    static constexpr int encoderDim = 512;
    static constexpr std::array<int, 5> encoderBuckets { 128, 256, 512, 1024, 1800 };
    static constexpr int decoderEncFrames = 512; // also the limit of frames per transcription
    static constexpr int decoderMaxTokens = 128;
    static constexpr std::int64_t blankId = 0;
    static constexpr std::int64_t sosId = 1;
    static constexpr std::int64_t eosId = 2;
    static constexpr float cifThreshold = 1.0F;
    static constexpr float cifTailThreshold = 0.45F;
    static constexpr int sampleRate = 16000;
    static constexpr float waveformScale = 32768.0F;

    // The first bucket not smaller than `frames`; 1800 past them all.
    static int pickEncoderBucket(std::int64_t frames);
};

} // namespace velquor
