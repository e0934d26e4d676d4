#pragma once

#include "engine/foundation/ANEMemoryOptimizer.hpp"
#include "engine/foundation/AppLogger.hpp"
#include "platform/coreml/MLFeatureProvider.hpp"
#include "platform/coreml/MLModel.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace velquor {

// Runs the segmentation model on one chunk and turns its powerset scores into per-frame flags of three local
// speakers. Its input array is kept for the next chunk, so one call at a time per processor; separate processors may
// run at once.
struct SegmentationProcessor {
    static constexpr std::int64_t powersetClasses = 7;
    static constexpr std::int64_t localSpeakers = 3;

    // [batch][frame][speaker], one batch, every value 1.0 (the speaker talks in the frame) or 0.0.
    using Segments = std::vector<std::vector<std::vector<float>>>;

    struct Output {
        Segments segments;
        std::shared_ptr<lumora::coreml::MLFeatureProvider> featureProvider; // the model's raw outputs
    };

    SegmentationProcessor();

    // The chunk's first `chunkSize` samples, zero-padded, as "audio" [1, 1, chunkSize]. Throws
    // DiarizerError::memoryAllocationFailed, the model's MLModelError unchanged, and DiarizerError::processingFailed
    // for a missing "segments" output or one that is not [batch, frames, 7].
    Output getSegments(
        std::span<float const> audioChunk, lumora::coreml::MLModel const& segmentationModel, std::int64_t chunkSize);

    AppLogger logger;
    ANEMemoryOptimizer memoryOptimizer;
};

} // namespace velquor
