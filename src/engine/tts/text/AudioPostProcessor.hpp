#pragma once

#include <vector>

namespace velquor {

// Small in-place filters for mono synthesised speech, computed sample by sample in single precision, each from a zero
// state. A sample rate or cutoff that is not a finite positive number leaves the samples as they are. Stateless; any
// thread, on different arrays.
class AudioPostProcessor {
public:
    AudioPostProcessor() = delete;

    // One-pole high-pass; sample 0 stays and the recursion starts from an output of 0.
    static void removeRumble(std::vector<float>& samples, float sampleRate, float cutoffHz);
    // One-pole low-pass; sample 0 stays.
    static void smoothHighFrequencies(std::vector<float>& samples, float sampleRate, float cutoffHz);
    // High-shelf biquad of slope 1 above `cutoffHz`; a negative `reductionDb` cuts, a positive one boosts.
    static void deEss(std::vector<float>& samples, float sampleRate, float cutoffHz, float reductionDb);
    // Rumble removal at 80 Hz; a shelf of `deEssAmount` dB at 6000 Hz when the amount is below 0; smoothing at
    // 10000 Hz when asked.
    static void applyTtsPostProcessing(
        std::vector<float>& samples, float sampleRate, float deEssAmount, bool smoothing);

    // The normalised coefficients of deEss, for the filter's own tests.
    struct ShelfCoefficients {
        float b0, b1, b2, a1, a2;
    };
    static ShelfCoefficients shelfCoefficients(float sampleRate, float cutoffHz, float reductionDb);
};

} // namespace velquor
