#pragma once

#include "engine/diarization/offline/OfflineEmbeddingExtractor.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace velquor {

// One analysis window waiting for the FBANK model: its place in the recording and its frames × local-slot weights.
struct OfflineChunkBatchInfo {
    std::int64_t chunkIndex = 0;
    double chunkOffsetSeconds = 0;
    double frameDuration = 0;
    std::vector<std::vector<float>> speakerWeights;
};

// One accepted speaker mask waiting for the PLDA projection.
struct OfflineEmbeddingPending {
    std::int64_t chunkIndex = 0;
    std::int64_t speakerIndex = 0;
    std::int64_t startFrame = 0;
    std::int64_t endFrame = 0;
    std::vector<float> frameWeights;
    double startTime = 0;
    double endTime = 0;
    std::vector<float> embedding256;
};

// The mask an embedding was computed from, in its window's frames, and that embedding.
struct CachedSpeakerEmbedding {
    std::vector<float> mask;
    std::vector<float> embedding;
};

// Linear interpolation of a mask of n values onto m values, sampling at the centres of the target frames.
class MaskResamplePlan {
public:
    MaskResamplePlan(std::int64_t sourceCount, std::int64_t targetCount);

    std::vector<float> apply(std::span<float const> mask) const;

    std::vector<std::int64_t> const& lowerIndices() const { return lower_; }
    std::vector<std::int64_t> const& upperIndices() const { return upper_; }
    std::vector<float> const& lowerWeights() const { return lowerWeights_; }
    std::vector<float> const& upperWeights() const { return upperWeights_; }
    std::int64_t largestUpperIndex() const { return largestUpper_; }
    std::int64_t targetCount() const { return targetCount_; }

private:
    std::vector<std::int64_t> lower_;
    std::vector<std::int64_t> upper_;
    std::vector<float> lowerWeights_;
    std::vector<float> upperWeights_;
    std::int64_t largestUpper_ = 0;
    std::int64_t targetCount_ = 0;
};

// What the window step made of one local speaker slot, in slot order.
struct SpeakerStepReport {
    std::int64_t speakerIndex = 0;
    // Absent for a rejected slot.
    std::optional<OfflineEmbeddingPending> accepted;
    float active = 0;
    bool usedFallback = false;
    bool reused = false;
    // Seconds of each phase, for the driver's totals; the embedding phase only when computed.
    double maskPreparationSeconds = 0;
    double resampleSeconds = 0;
    double embeddingSeconds = 0;
};

// Frames needed for a clean mask: ⌈minSegmentDurationSeconds ÷ frameDuration⌉, at least 1.
float minimumMaskFrames(double minSegmentDurationSeconds, double frameDuration);

// Splits one window's weights into a mask per local slot, rejects the masks with too little clean speech, and
// embeds the others (or reuses the cached embedding of a similar mask of the same slot). The extractor's pool keeps
// the window's matrices; `cache` is the driver's, read and written only under the mask-similarity strategy.
std::vector<SpeakerStepReport> runWindowStep(OfflineEmbeddingExtractor const& extractor,
    OfflineChunkBatchInfo const& window, std::shared_ptr<lumora::coreml::MLMultiArray> const& features,
    std::map<std::int64_t, CachedSpeakerEmbedding>& cache);

} // namespace velquor
