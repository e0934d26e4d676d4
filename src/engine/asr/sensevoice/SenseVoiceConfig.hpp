#pragma once

#include <array>
#include <cstdint>

namespace velquor {

// The fixed sizes and ids of the SenseVoice models.
struct SenseVoiceConfig {
    SenseVoiceConfig() = delete;

    static constexpr int featureDim = 560;
    static constexpr std::array<int, 5> buckets { 128, 256, 512, 1024, 1800 };
    static constexpr int maxFrames = 1800;
    static constexpr int numQueryTokens = 4; // output frames of the tags before the audio's
    static constexpr std::int64_t blankId = 0;
    static constexpr std::int32_t defaultLanguage = 0;
    static constexpr std::int32_t defaultTextNorm = 15;
    static constexpr int sampleRate = 16000;
    static constexpr float waveformScale = 32768.0F;

    // The first bucket not smaller than `frames`; 1800 past them all.
    static int pickBucket(std::int64_t frames);
};

} // namespace velquor
