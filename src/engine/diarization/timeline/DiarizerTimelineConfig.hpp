#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace velquor {

// How a segment's activity is measured from its frames' values.
enum class DiarizerActivityType { sigmoids, logits };

// The value itself for sigmoids; for logits the log-odds of the value clamped to [1e-6, 1 - 1e-6].
std::function<float(float)> evaluationFunction(DiarizerActivityType type);
float evaluate(DiarizerActivityType type, float value);

// Converts seconds to frames, rounding halves away from zero in single precision. Throws std::invalid_argument
// naming `what` for NaN, an infinity or a count outside the 64-bit range.
std::int64_t secondsToFrames(float seconds, float frameDurationSeconds, char const* what);

// Settings of a diarizer timeline; durations are stored in frames.
struct DiarizerTimelineConfig {
    std::int64_t numSpeakers = 1;
    float frameDurationSeconds = 0.08F;
    float onsetThreshold = 0.5F;
    float offsetThreshold = 0.5F;
    std::int64_t onsetPadFrames = 0;
    std::int64_t offsetPadFrames = 0;
    std::int64_t minFramesOn = 0;
    std::int64_t minFramesOff = 0;
    std::optional<std::int64_t> maxStoredFrames;
    DiarizerActivityType activityType = DiarizerActivityType::sigmoids;
    bool storeSegments = true;

    // Absent slot count: 1; absent frame duration: 0.08 s. Throws std::invalid_argument for fewer than 1 slot or a
    // negative maxStoredFrames.
    static DiarizerTimelineConfig frames(std::optional<std::int64_t> numSpeakers = std::nullopt,
        std::optional<float> frameDurationSeconds = std::nullopt, float onsetThreshold = 0.5F,
        float offsetThreshold = 0.5F, std::int64_t onsetPadFrames = 0, std::int64_t offsetPadFrames = 0,
        std::int64_t minFramesOn = 0, std::int64_t minFramesOff = 0,
        DiarizerActivityType activityType = DiarizerActivityType::sigmoids,
        std::optional<std::int64_t> maxStoredFrames = std::nullopt, bool storeSegments = true);
    // The same with the four durations in seconds, converted with the effective frame duration.
    static DiarizerTimelineConfig seconds(std::optional<std::int64_t> numSpeakers = std::nullopt,
        std::optional<float> frameDurationSeconds = std::nullopt, float onsetThreshold = 0.5F,
        float offsetThreshold = 0.5F, float onsetPadSeconds = 0, float offsetPadSeconds = 0, float minDurationOn = 0,
        float minDurationOff = 0, DiarizerActivityType activityType = DiarizerActivityType::sigmoids,
        std::optional<std::int64_t> maxStoredFrames = std::nullopt, bool storeSegments = true);

    static DiarizerTimelineConfig defaults(std::int64_t numSpeakers, float frameDurationSeconds);
    static DiarizerTimelineConfig const sortformerDefault;

    float onsetPadSeconds() const;
    float offsetPadSeconds() const;
    float minDurationOn() const;
    float minDurationOff() const;
    // Each stores the seconds converted to frames; a value that gives no frame count throws std::invalid_argument
    // and changes nothing.
    void setOnsetPadSeconds(float seconds);
    void setOffsetPadSeconds(float seconds);
    void setMinDurationOn(float seconds);
    void setMinDurationOff(float seconds);

    friend bool operator==(DiarizerTimelineConfig const&, DiarizerTimelineConfig const&) = default;
};

} // namespace velquor
