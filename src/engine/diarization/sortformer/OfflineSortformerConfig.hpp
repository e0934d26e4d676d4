/*
 * Holds the sizes and rates by which the offline diarizer steps through a recording and its model
 * wrapper shapes the input arrays. The two constructor arguments are the caller's choices; the
 * other values are private with read-only getters, and the window length in mel frames and the
 * frame duration are computed from them, so they cannot drift apart.
 */
#pragma once

#include "engine/foundation/SortformerModelVariant.hpp"

#include <cstdint>

namespace velquor {

// The geometry of the offline Sortformer model: a window of 3,072 mel frames gives 384 output frames of 4 speakers.
// Only the precision and the overlap can change.
class OfflineSortformerConfig {
public:
    OfflineSortformerConfig(ModelNames::Sortformer::ModelPrecision precision, std::int64_t overlapOutputFrames)
        : precision(precision)
        , overlapOutputFrames(overlapOutputFrames)
    {
    }

    static OfflineSortformerConfig const offlineV2_1;

    std::int64_t windowOutputFrames() const { return windowOutputFrames_; }
    std::int64_t subsamplingFactor() const { return subsamplingFactor_; }
    std::int64_t numSpeakers() const { return numSpeakers_; }
    std::int64_t melFeatures() const { return melFeatures_; }
    std::int64_t sampleRate() const { return sampleRate_; }
    std::int64_t melWindow() const { return melWindow_; }
    std::int64_t melStride() const { return melStride_; }
    // 160 samples x 8 / 16,000 Hz is 0.08 s per output frame, so a window of 384 covers 30.72 s.
    float frameDurationSeconds() const
    {
        return static_cast<float>(melStride_) * static_cast<float>(subsamplingFactor_)
            / static_cast<float>(sampleRate_);
    }
    std::int64_t windowMelFrames() const { return windowOutputFrames_ * subsamplingFactor_; }

    ModelNames::Sortformer::ModelPrecision precision;
    std::int64_t overlapOutputFrames;

private:
    std::int64_t windowOutputFrames_ = 384;
    std::int64_t subsamplingFactor_ = 8;
    std::int64_t numSpeakers_ = 4;
    std::int64_t melFeatures_ = 128;
    std::int64_t sampleRate_ = 16000;
    std::int64_t melWindow_ = 400;
    std::int64_t melStride_ = 160;
};

// With an overlap of 100, windows start 284 output frames (22.72 s) apart. The definition stands
// after the class because a static member of the class's own type needs that type complete.
inline OfflineSortformerConfig const OfflineSortformerConfig::offlineV2_1 {
    ModelNames::Sortformer::ModelPrecision::fp16, 100
};

} // namespace velquor
