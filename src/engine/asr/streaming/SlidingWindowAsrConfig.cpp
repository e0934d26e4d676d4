/*
 * Holds the presets, the sample arithmetic and the check of the window settings. Seconds become
 * samples by truncation and saturation, so that even absurd settings give a defined number that
 * validate() can compare and report. The presets do not validate; a bad value is refused when
 * validate() is called.
 */
#include "engine/asr/streaming/SlidingWindowAsrConfig.hpp"

#include "engine/asr/streaming/SlidingWindowAsrError.hpp"
#include "engine/foundation/ASRConstants.hpp"
#include "engine/foundation/NumberText.hpp"

#include <cmath>
#include <limits>
#include <string>

namespace velquor {
namespace {

constexpr double slidingWindowSampleRate = 16000.0;

std::int64_t truncatedSamples(double seconds)
{
    auto const product = seconds * slidingWindowSampleRate;
    if (std::isnan(product)) {
        return 0;
    }
    // 2^63 is exactly representable; anything at or beyond it saturates.
    constexpr auto limit = 9223372036854775808.0;
    // Casting a double outside the 64-bit range is undefined behaviour, so both ends are caught
    // before the cast below.
    if (product >= limit) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (product <= -limit) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(product);
}

std::int64_t saturatedSum(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        // Two numbers overflow just when they have the same sign, so the sign of one tells which
        // end was passed.
        return a > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    return sum;
}

[[noreturn]] void refuse(std::string message) { throw SlidingWindowAsrError::invalidConfiguration(std::move(message)); }

} // namespace

SlidingWindowAsrConfig SlidingWindowAsrConfig::defaults() { return {}; }

SlidingWindowAsrConfig SlidingWindowAsrConfig::streaming()
{
    SlidingWindowAsrConfig config;
    config.hypothesisChunkSeconds = 1.0;
    config.confirmationThreshold = 0.8;
    return config;
}

SlidingWindowAsrConfig SlidingWindowAsrConfig::custom(double chunkDuration, double confirmationThreshold)
{
    SlidingWindowAsrConfig config;
    config.chunkSeconds = chunkDuration;
    auto const half = 0.5 * chunkDuration;
    // A chunk of 1.5 s gives 0.75, one of 11 s gives 1.0. NaN is tested first because its
    // comparisons are false and std::min would hand it through.
    config.hypothesisChunkSeconds = std::isnan(half) ? 1.0 : std::min(half, 1.0);
    config.confirmationThreshold = confirmationThreshold;
    return config;
}

SlidingWindowAsrConfig SlidingWindowAsrConfig::applying(TdtConfig config) const
{
    auto copy = *this;
    copy.tdtConfig = std::move(config);
    return copy;
}

std::int64_t SlidingWindowAsrConfig::windowSamples() const
{
    // The defaults give 32000 + 176000 + 32000 = 240000 samples, exactly the model's maximum.
    return saturatedSum(saturatedSum(truncatedSamples(leftContextSeconds), truncatedSamples(chunkSeconds)),
        truncatedSamples(rightContextSeconds));
}

void SlidingWindowAsrConfig::validate() const
{
    std::pair<char const*, double> const fields[] { { "chunkSeconds", chunkSeconds },
        { "hypothesisChunkSeconds", hypothesisChunkSeconds }, { "leftContextSeconds", leftContextSeconds },
        { "rightContextSeconds", rightContextSeconds }, { "minContextForConfirmation", minContextForConfirmation },
        { "confirmationThreshold", confirmationThreshold } };
    // This pass must come first: a NaN would slip through the comparison with zero below and count
    // as 0 samples.
    for (auto const& [name, value] : fields) {
        if (!std::isfinite(value)) {
            refuse(std::string(name) + " must be a finite number, got " + shortestDoubleText(value));
        }
    }
    // The two contexts, picked by position: reordering the table above would check other fields.
    // The confirmation fields may be negative.
    for (auto const& [name, value] : { fields[2], fields[3] }) {
        if (value < 0) {
            refuse(std::string(name) + " must not be negative, got " + shortestDoubleText(value));
        }
    }
    auto const frame = ASRConstants::samplesPerEncoderFrame;
    // Compared in samples after truncation, so a zero or negative chunk is refused here too.
    if (auto const chunk = truncatedSamples(chunkSeconds); chunk < frame) {
        refuse("chunkSeconds must cover at least one encoder frame (" + std::to_string(frame) + " samples), got "
            + shortestDoubleText(chunkSeconds) + "s (" + std::to_string(chunk) + " samples)");
    }
    auto const samples = windowSamples();
    if (samples <= ASRConstants::maxModelSamples) {
        return;
    }
    // Added as seconds for the message alone; the decision above was made on the sample count.
    auto const seconds = leftContextSeconds + chunkSeconds + rightContextSeconds;
    refuse("leftContextSeconds + chunkSeconds + rightContextSeconds = " + shortestDoubleText(seconds) + "s ("
        + std::to_string(samples) + " samples) exceeds the model's maximum input of " + "15.0" + "s (" + "240000"
        + " samples at 16 kHz)");
}

} // namespace velquor
