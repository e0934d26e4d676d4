#pragma once

#include "engine/asr/TdtConfig.hpp"

#include <cstdint>

namespace velquor {

// Settings of the offline recogniser. A plain value, fixed at construction.
struct ASRConfig {
    // A concurrency below 2 is stored as 1.
    ASRConfig(std::int64_t sampleRate, TdtConfig tdtConfig, std::int64_t encoderHiddenSize,
        std::int64_t parallelChunkConcurrency, bool streamingEnabled, std::int64_t streamingThreshold,
        bool melChunkContext, bool dualDecodeArbitration);

    // The preset, made once on first use (thread-safe) over the decoder's preset of that moment; returns copies.
    static ASRConfig defaults();

    std::int64_t sampleRate; // samples per second
    TdtConfig tdtConfig;
    std::int64_t encoderHiddenSize; // values per encoder frame
    std::int64_t parallelChunkConcurrency; // chunks of long audio decoded at once, at least 1
    bool streamingEnabled;
    std::int64_t streamingThreshold; // samples at sampleRate above which a file is read piece by piece
    bool melChunkContext;
    bool dualDecodeArbitration;
};

} // namespace velquor
