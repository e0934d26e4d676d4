/*
 * Builds the timeline's settings and converts between seconds and frames. Durations are kept as
 * frame counts, so seconds() converts its four durations first and then goes through frames(),
 * which fills in absent values and checks the limits; defaults() takes the same path. The getters
 * multiply back by the current frame duration, so a value read in seconds is a whole number of
 * frames rather than the exact figure passed in. The setters write their one field directly and do
 * not run the limit check again.
 */
#include "engine/diarization/timeline/DiarizerTimelineConfig.hpp"

#include <cmath>
#include <stdexcept>
#include <string>

namespace velquor {
namespace {

void checkTimelineLimits(DiarizerTimelineConfig const& config)
{
    if (config.numSpeakers < 1)
        throw std::invalid_argument("numSpeakers must be at least 1, not " + std::to_string(config.numSpeakers));
    // An absent limit passes, and so does 0; only a value that is present and negative is refused.
    if (config.maxStoredFrames && *config.maxStoredFrames < 0)
        throw std::invalid_argument(
            "maxStoredFrames must be at least 0, not " + std::to_string(*config.maxStoredFrames));
}

} // namespace

float evaluate(DiarizerActivityType type, float value)
{
    if (type == DiarizerActivityType::sigmoids)
        return value;
    constexpr float low = 0.000001F;
    constexpr float high = 0.999999F;
    // NaN stays NaN, as the clamp of the original comparison order would leave it.
    float const x = value <= low ? low : (value > high ? high : value);
    // The clamp keeps both the quotient and the logarithm finite: 0 would give minus infinity and
    // 1 would divide by zero. A value of 0.5 gives log(1) = 0, and 1.0 is cut to 0.999999 and
    // gives about 13.8.
    return std::log(x / (1.0F - x));
}

std::function<float(float)> evaluationFunction(DiarizerActivityType type)
{
    // The type is captured by value, so the returned function stays valid after this call ends.
    return [type](float value) { return evaluate(type, value); };
}

std::int64_t secondsToFrames(float seconds, float frameDurationSeconds, char const* what)
{
    // For example, 0.25 s at 0.08 s per frame is 3.125, stored as 3 frames and read back as 0.24
    // s.
    float const frames = std::round(seconds / frameDurationSeconds);
    // 2^63 is exactly representable; every float below it converts.
    constexpr float limit = 9223372036854775808.0F;
    // This must come before the cast, because converting an out-of-range float to an integer is
    // undefined behaviour. A frame duration of 0 is caught here too, as the division gives an
    // infinity or NaN. The lower bound itself is accepted since -2^63 fits in 64 bits, while +2^63
    // does not.
    if (!std::isfinite(frames) || frames >= limit || frames < -limit)
        throw std::invalid_argument(std::string(what) + " gives no frame count: " + std::to_string(seconds) + " s");
    return static_cast<std::int64_t>(frames);
}

DiarizerTimelineConfig DiarizerTimelineConfig::frames(std::optional<std::int64_t> numSpeakers,
    std::optional<float> frameDurationSeconds, float onsetThreshold, float offsetThreshold, std::int64_t onsetPadFrames,
    std::int64_t offsetPadFrames, std::int64_t minFramesOn, std::int64_t minFramesOff,
    DiarizerActivityType activityType, std::optional<std::int64_t> maxStoredFrames, bool storeSegments)
{
    // The values are matched to the fields by position, so their order must follow the struct's
    // declaration: maxStoredFrames comes before activityType here, the reverse of the parameter
    // list.
    DiarizerTimelineConfig config { numSpeakers.value_or(1), frameDurationSeconds.value_or(0.08F), onsetThreshold,
        offsetThreshold, onsetPadFrames, offsetPadFrames, minFramesOn, minFramesOff, maxStoredFrames, activityType,
        storeSegments };
    checkTimelineLimits(config);
    return config;
}

DiarizerTimelineConfig DiarizerTimelineConfig::seconds(std::optional<std::int64_t> numSpeakers,
    std::optional<float> frameDurationSeconds, float onsetThreshold, float offsetThreshold, float onsetPadSeconds,
    float offsetPadSeconds, float minDurationOn, float minDurationOff, DiarizerActivityType activityType,
    std::optional<std::int64_t> maxStoredFrames, bool storeSegments)
{
    // Resolved once, so that the conversions and the stored config use the same frame duration.
    auto const duration = frameDurationSeconds.value_or(0.08F);
    return frames(numSpeakers, duration, onsetThreshold, offsetThreshold,
        secondsToFrames(onsetPadSeconds, duration, "onsetPadSeconds"),
        secondsToFrames(offsetPadSeconds, duration, "offsetPadSeconds"),
        secondsToFrames(minDurationOn, duration, "minDurationOn"),
        secondsToFrames(minDurationOff, duration, "minDurationOff"), activityType, maxStoredFrames, storeSegments);
}

DiarizerTimelineConfig DiarizerTimelineConfig::defaults(std::int64_t numSpeakers, float frameDurationSeconds)
{
    return frames(numSpeakers, frameDurationSeconds);
}

// Initialized at run time, so a static object in another source file must not count on it being
// ready during its own initialization.
DiarizerTimelineConfig const DiarizerTimelineConfig::sortformerDefault = DiarizerTimelineConfig::defaults(4, 0.08F);

float DiarizerTimelineConfig::onsetPadSeconds() const
{
    return static_cast<float>(onsetPadFrames) * frameDurationSeconds;
}

float DiarizerTimelineConfig::offsetPadSeconds() const
{
    return static_cast<float>(offsetPadFrames) * frameDurationSeconds;
}

float DiarizerTimelineConfig::minDurationOn() const { return static_cast<float>(minFramesOn) * frameDurationSeconds; }

float DiarizerTimelineConfig::minDurationOff() const { return static_cast<float>(minFramesOff) * frameDurationSeconds; }

void DiarizerTimelineConfig::setOnsetPadSeconds(float seconds)
{
    // Converted with the frame duration held now. Changing frameDurationSeconds later keeps the
    // count and shifts the seconds: 3 frames read as 0.24 s at 0.08 and as 0.3 s at 0.1.
    onsetPadFrames = secondsToFrames(seconds, frameDurationSeconds, "onsetPadSeconds");
}

void DiarizerTimelineConfig::setOffsetPadSeconds(float seconds)
{
    offsetPadFrames = secondsToFrames(seconds, frameDurationSeconds, "offsetPadSeconds");
}

void DiarizerTimelineConfig::setMinDurationOn(float seconds)
{
    minFramesOn = secondsToFrames(seconds, frameDurationSeconds, "minDurationOn");
}

void DiarizerTimelineConfig::setMinDurationOff(float seconds)
{
    minFramesOff = secondsToFrames(seconds, frameDurationSeconds, "minDurationOff");
}

} // namespace velquor
