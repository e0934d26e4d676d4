#pragma once

#include <cstdint>
#include <limits>
#include <optional>

namespace velquor {

// How per-window probabilities become speech segments, and the settings streaming events share with it. Built only
// from values in range, so every duration it holds is a sample count that fits 64 bits.
class VadSegmentationConfig {
public:
    // The nine fields in order, each with its default; pass them by name:
    // VadSegmentationConfig({ .minSpeechDuration = 0.3, .speechPadding = 0.3 }).
    struct Fields {
        double minSpeechDuration = 0.15; // seconds, >= 0: shortest segment reported
        double minSilenceDuration = 0.75; // seconds, >= 0: silence that ends a segment
        double maxSpeechDuration = 14.0; // seconds, > 0, infinite for no limit: longest run before a forced split
        double speechPadding = 0.1; // seconds, >= 0: added before and after segments
        float silenceThresholdForSplit = 0.3F; // 0 to 1: a pause this quiet at its lowest qualifies as a split point
        std::optional<float> negativeThreshold = std::nullopt; // 0 to 1: an explicit silence threshold
        float negativeThresholdOffset = 0.15F; // >= 0: from the start threshold down to the silence threshold
        double minSilenceAtMaxSpeech = 0.098; // seconds, >= 0: a pause must be longer to become a split point
        // When no pause qualifies by probability: split at the longest pause (true) or at the latest (false).
        bool useMaxPossibleSilenceAtMaxSpeech = true;
    };

    // Throws std::invalid_argument naming the first field out of range, NaN, or (for a duration) whose sample count at
    // 16 kHz does not fit 64 bits.
    explicit VadSegmentationConfig(Fields fields);
    VadSegmentationConfig()
        : VadSegmentationConfig(Fields {})
    {
    }

    static VadSegmentationConfig defaults() { return {}; }

    Fields const& fields() const { return fields_; }
    double minSpeechDuration() const { return fields_.minSpeechDuration; }
    double minSilenceDuration() const { return fields_.minSilenceDuration; }
    double maxSpeechDuration() const { return fields_.maxSpeechDuration; }
    double speechPadding() const { return fields_.speechPadding; }
    float silenceThresholdForSplit() const { return fields_.silenceThresholdForSplit; }
    std::optional<float> negativeThreshold() const { return fields_.negativeThreshold; }
    float negativeThresholdOffset() const { return fields_.negativeThresholdOffset; }
    double minSilenceAtMaxSpeech() const { return fields_.minSilenceAtMaxSpeech; }
    bool useMaxPossibleSilenceAtMaxSpeech() const { return fields_.useMaxPossibleSilenceAtMaxSpeech; }

    // negativeThreshold when set, else the larger of 0.01 and (baseThreshold - negativeThresholdOffset).
    float effectiveNegativeThreshold(float baseThreshold) const;
    // The threshold speech starts at: baseThreshold, or with negativeThreshold the smaller of 1 and
    // (negativeThreshold + negativeThresholdOffset).
    float startThreshold(float baseThreshold) const;

    // Each duration times 16000, truncated.
    std::int64_t minSpeechSamples() const { return samples(fields_.minSpeechDuration); }
    std::int64_t minSilenceSamples() const { return samples(fields_.minSilenceDuration); }
    std::int64_t padSamples() const { return samples(fields_.speechPadding); }
    std::int64_t minSilenceAtMaxSpeechSamples() const { return samples(fields_.minSilenceAtMaxSpeech); }
    // maxSpeechDuration times 16000, truncated, less one window and twice the pad, at least 0; none when infinite.
    std::optional<std::int64_t> maxSpeechSamples() const;

    friend bool operator==(VadSegmentationConfig const& a, VadSegmentationConfig const& b);

private:
    static std::int64_t samples(double seconds);

    Fields fields_;
};

} // namespace velquor
