#pragma once

#include <cstdint>
#include <vector>

namespace velquor {

// The Karras noise-level schedule of the style diffusion.
struct StyleTTS2DiffusionSchedule {
    StyleTTS2DiffusionSchedule() = delete;

    // numSteps + 1 levels, descending from sigmaMax to sigmaMin, then 0. numSteps must be at least 2.
    static std::vector<double> karrasSigmas(int numSteps, double sigmaMin, double sigmaMax, double rho);
};

// Reproducible standard normal noise: SplitMix64 uniforms through Box-Muller (cosine branch only), two uniforms a
// sample. A copy continues the same stream independently.
struct StyleTTS2NoiseSource {
    static constexpr std::uint64_t zeroSeedReplacement = 0xDEADBEEFCAFEBABEULL;

    explicit StyleTTS2NoiseSource(std::uint64_t seed)
        : state(seed == 0 ? zeroSeedReplacement : seed)
    {
    }

    float nextGaussian();
    std::vector<float> nextGaussianArray(int count);

    std::uint64_t state;

private:
    double nextUniform();
};

} // namespace velquor
