/*
 * Filters speech samples in place with two one-pole filters and one biquad, which
 * applyTtsPostProcessing chains in a fixed order: rumble, shelf, smoothing. Each filter overwrites
 * the array it reads, so the next one works on its output. Filter state lives in local variables,
 * so a signal passed in pieces starts afresh at each piece.
 */
#include "engine/tts/text/AudioPostProcessor.hpp"

#include <cmath>

namespace velquor {
namespace {

// One unit in the last place below the single-precision value nearest to 2π, as the tuned filters were made with.
constexpr float filterTwoPi = 6.283185F;
// Close to the square root of 2: for a shelf of slope 1 the usual alpha, sin(w0) / 2 * sqrt(2),
// comes down to sin(w0) / sqrt(2).
constexpr float shelfDivisor = 1.414F;

// Keeps the divisions below meaningful. A cutoff of 0, for example, would make rc infinite and
// alpha a NaN, which would then spread through the samples.
bool usableRateAndCutoff(float sampleRate, float cutoffHz)
{
    return std::isfinite(sampleRate) && sampleRate > 0 && std::isfinite(cutoffHz) && cutoffHz > 0;
}

} // namespace

void AudioPostProcessor::removeRumble(std::vector<float>& samples, float sampleRate, float cutoffHz)
{
    if (samples.size() < 2 || !usableRateAndCutoff(sampleRate, cutoffHz)) {
        return;
    }
    float const rc = 1.0F / (cutoffHz * filterTwoPi);
    float const dt = 1.0F / sampleRate;
    // At 44100 Hz and a cutoff of 80 Hz this is about 0.989, so slow changes fade while fast ones
    // pass nearly whole.
    float const alpha = rc / (rc + dt);
    float previousIn = samples[0];
    float previousOut = 0.0F;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        float const x = samples[i];
        float const y = ((previousOut + x) - previousIn) * alpha;
        // The raw input is kept apart because the next line overwrites it with the output.
        previousIn = x;
        samples[i] = y;
        previousOut = y;
    }
}

void AudioPostProcessor::smoothHighFrequencies(std::vector<float>& samples, float sampleRate, float cutoffHz)
{
    if (samples.size() < 2 || !usableRateAndCutoff(sampleRate, cutoffHz)) {
        return;
    }
    float const rc = 1.0F / (cutoffHz * filterTwoPi);
    float const dt = 1.0F / sampleRate;
    float const alpha = dt / (rc + dt);
    float const keep = 1.0F - alpha;
    // Starting from the first sample, not 0, avoids a false rise at the start; since keep and
    // alpha add up to 1, a constant signal passes through unchanged but for rounding.
    float y = samples[0];
    for (std::size_t i = 1; i < samples.size(); ++i) {
        y = y * keep + samples[i] * alpha;
        samples[i] = y;
    }
}

AudioPostProcessor::ShelfCoefficients AudioPostProcessor::shelfCoefficients(
    float sampleRate, float cutoffHz, float reductionDb)
{
    // Dividing by 40 gives the square root of the shelf's gain, since the gain far above the
    // cutoff is a * a. For -6 dB, a is about 0.708 and the gain about 0.501; low frequencies keep
    // a gain of 1.
    float const a = std::pow(10.0F, reductionDb / 40.0F);
    float const w0 = cutoffHz * filterTwoPi / sampleRate;
    float const c = std::cos(w0);
    float const s = std::sin(w0);
    float const alpha = s / shelfDivisor;
    float const k = 2.0F * std::sqrt(a) * alpha;
    float const b0 = a * ((a + 1.0F) + (a - 1.0F) * c + k);
    float const b1 = -2.0F * a * ((a - 1.0F) + (a + 1.0F) * c);
    float const b2 = a * ((a + 1.0F) + (a - 1.0F) * c - k);
    float const a0 = (a + 1.0F) - (a - 1.0F) * c + k;
    float const a1 = 2.0F * ((a - 1.0F) - (a + 1.0F) * c);
    float const a2 = (a + 1.0F) - (a - 1.0F) * c - k;
    return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
}

void AudioPostProcessor::deEss(std::vector<float>& samples, float sampleRate, float cutoffHz, float reductionDb)
{
    if (samples.size() < 3 || !usableRateAndCutoff(sampleRate, cutoffHz)) {
        return;
    }
    // The names bind by position, so they must follow the member order of ShelfCoefficients.
    auto const [b0, b1, b2, a1, a2] = shelfCoefficients(sampleRate, cutoffHz, reductionDb);
    float s1 = 0.0F;
    float s2 = 0.0F;
    for (auto& sample : samples) {
        float const x = sample;
        float const y = b0 * x + s1;
        // Needs the s2 of the previous sample, so it must run before s2 is updated.
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        sample = y;
    }
}

void AudioPostProcessor::applyTtsPostProcessing(
    std::vector<float>& samples, float sampleRate, float deEssAmount, bool smoothing)
{
    removeRumble(samples, sampleRate, 80.0F);
    // An amount of 0, above 0 or NaN skips the shelf, so this path cuts but does not boost.
    if (deEssAmount < 0 && samples.size() >= 3) {
        deEss(samples, sampleRate, 6000.0F, deEssAmount);
    }
    if (smoothing) {
        smoothHighFrequencies(samples, sampleRate, 10000.0F);
    }
}

} // namespace velquor
