/*
 * Checks the segmentation settings once, at construction, and afterwards derives thresholds and
 * sample counts from them. Because the constructor refuses durations whose sample count does not
 * fit 64 bits, samples() can cast without a test of its own. The one exception is an infinite
 * maxSpeechDuration, which maxSpeechSamples() must catch before it converts.
 */
#include "engine/asr/vad/VadSegmentationConfig.hpp"

#include "engine/asr/vad/VadSegment.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace velquor {
namespace {

constexpr double segmentationRate = 16000;
constexpr std::int64_t segmentationWindow = 4096;

[[noreturn]] void refuseField(char const* field, std::string const& rule, double value)
{
    throw std::invalid_argument(
        std::string("VadSegmentationConfig.") + field + " must be " + rule + ", not " + std::to_string(value));
}

// A duration in seconds whose sample count fits 64 bits.
void checkDuration(char const* field, double seconds, bool positive)
{
    // The comparison is negated as a whole so that NaN, which fails both forms, is refused here.
    if (!(positive ? seconds > 0 : seconds >= 0)) {
        refuseField(field, positive ? "greater than 0" : "at least 0", seconds);
    }
    if (!std::isfinite(seconds) || !fitsSampleIndex(seconds * segmentationRate)) {
        refuseField(field, "a finite number of seconds whose sample count fits 64 bits", seconds);
    }
}

void checkProbability(char const* field, float value)
{
    if (!(value >= 0.0F && value <= 1.0F)) {
        refuseField(field, "from 0 to 1", value);
    }
}

} // namespace

VadSegmentationConfig::VadSegmentationConfig(Fields fields)
    : fields_(fields)
{
    checkDuration("minSpeechDuration", fields.minSpeechDuration, false);
    checkDuration("minSilenceDuration", fields.minSilenceDuration, false);
    // Positive infinity skips the check because it means no limit. Negative infinity and NaN still
    // reach it and are refused.
    if (!std::isinf(fields.maxSpeechDuration) || fields.maxSpeechDuration < 0) {
        checkDuration("maxSpeechDuration", fields.maxSpeechDuration, true);
    }
    checkDuration("speechPadding", fields.speechPadding, false);
    checkProbability("silenceThresholdForSplit", fields.silenceThresholdForSplit);
    if (fields.negativeThreshold) {
        checkProbability("negativeThreshold", *fields.negativeThreshold);
    }
    // No upper limit is needed, since a large offset is cut to 0.01 or to 1 where the thresholds
    // are derived.
    if (!(fields.negativeThresholdOffset >= 0.0F)) {
        refuseField("negativeThresholdOffset", "at least 0", fields.negativeThresholdOffset);
    }
    checkDuration("minSilenceAtMaxSpeech", fields.minSilenceAtMaxSpeech, false);
}

float VadSegmentationConfig::effectiveNegativeThreshold(float baseThreshold) const
{
    if (fields_.negativeThreshold) {
        return *fields_.negativeThreshold;
    }
    // The floor matters when the offset exceeds the base: 0.1 less 0.15 would be negative, so 0.01
    // is used.
    return std::max(0.01F, baseThreshold - fields_.negativeThresholdOffset);
}

float VadSegmentationConfig::startThreshold(float baseThreshold) const
{
    // An explicit silence threshold replaces the base altogether, and the start lies the offset
    // above it: 0.4 and 0.15 give 0.55.
    if (fields_.negativeThreshold) {
        return std::min(1.0F, *fields_.negativeThreshold + fields_.negativeThresholdOffset);
    }
    return baseThreshold;
}

std::optional<std::int64_t> VadSegmentationConfig::maxSpeechSamples() const
{
    if (std::isinf(fields_.maxSpeechDuration)) {
        return std::nullopt;
    }
    // Both counts lie below 2^63: only twice the pad could overflow, and it is compared by halves.
    auto const pad = padSamples();
    // With the defaults, 224000 samples less 4096 leave 219904, and two pads of 1600 bring the
    // result to 216704.
    auto const total = samples(fields_.maxSpeechDuration) - segmentationWindow;
    // The first test is needed for a total of -1, whose half truncates to 0 and would let a zero
    // pad through to a negative result.
    if (total <= 0 || pad > total / 2) {
        return std::int64_t { 0 };
    }
    return total - 2 * pad;
}

std::int64_t VadSegmentationConfig::samples(double seconds)
{
    return static_cast<std::int64_t>(seconds * segmentationRate);
}

bool operator==(VadSegmentationConfig const& a, VadSegmentationConfig const& b)
{
    auto const& x = a.fields_;
    auto const& y = b.fields_;
    return x.minSpeechDuration == y.minSpeechDuration && x.minSilenceDuration == y.minSilenceDuration
        && x.maxSpeechDuration == y.maxSpeechDuration && x.speechPadding == y.speechPadding
        && x.silenceThresholdForSplit == y.silenceThresholdForSplit && x.negativeThreshold == y.negativeThreshold
        && x.negativeThresholdOffset == y.negativeThresholdOffset && x.minSilenceAtMaxSpeech == y.minSilenceAtMaxSpeech
        && x.useMaxPossibleSilenceAtMaxSpeech == y.useMaxPossibleSilenceAtMaxSpeech;
}

} // namespace velquor
