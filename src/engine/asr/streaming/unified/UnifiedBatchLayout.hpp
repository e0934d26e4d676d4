#pragma once

#include "engine/asr/streaming/unified/UnifiedConfig.hpp"

#include <cstdint>
#include <vector>

namespace velquor {

// The window plan of the offline Unified recogniser over its config: 15 s windows on the encoder-frame grid, each
// sharing at most 2 s (and at most half a window) with the one before.
struct UnifiedBatchLayout {
    UnifiedConfig config;

    // 15 s cut down to whole frames: 239 360 samples at 16 kHz with 1 280-sample frames.
    std::int64_t batchWindowSamples() const;
    // 32 000.
    std::int64_t overlapSamples() const;
    // 207 360.
    std::int64_t strideSamples() const;
    // Throws ASRError::processingFailed for a config that UnifiedConfig::validate() refuses, whose 15 s overflow, or
    // that gives no positive stride.
    void validate() const;
    // The first sample of every window: 0, then each stride whose window reaches past the overlap; none for no
    // samples. Throws as validate().
    std::vector<std::int64_t> windowStarts(std::int64_t totalSamples) const;
};

} // namespace velquor
