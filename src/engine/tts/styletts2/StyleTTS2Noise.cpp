/*
 * Computes the falling noise levels for diffusion sampling and, separately, a seeded stream of
 * Gaussian samples whose only state is one 64-bit counter.
 */
#include "engine/tts/styletts2/StyleTTS2Noise.hpp"

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace velquor {

std::vector<double> StyleTTS2DiffusionSchedule::karrasSigmas(int numSteps, double sigmaMin, double sigmaMax, double rho)
{
    if (numSteps < 2) {
        throw std::invalid_argument("the Karras schedule needs at least 2 steps");
    }
    // Levels are spaced evenly in the 1/rho power and raised back. With 3 steps, minimum 1,
    // maximum 9 and rho 2, the roots 3, 2, 1 give 9, 4, 1, and the extra slot keeps its 0.
    double const maxInv = std::pow(sigmaMax, 1.0 / rho);
    double const minInv = std::pow(sigmaMin, 1.0 / rho);
    std::vector<double> sigmas(static_cast<std::size_t>(numSteps) + 1, 0.0);
    for (int i = 0; i < numSteps; ++i) {
        double const ramp = static_cast<double>(i) / static_cast<double>(numSteps - 1);
        sigmas[static_cast<std::size_t>(i)] = std::pow(maxInv + ramp * (minInv - maxInv), rho);
    }
    return sigmas;
}

double StyleTTS2NoiseSource::nextUniform()
{
    state += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = state;
    z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27U)) * 0x94D049BB133111EBULL;
    z ^= z >> 31U;
    // The top 53 bits fill a double's precision, giving values from 0 up to but excluding 1.
    return static_cast<double>(z >> 11U) * 0x1.0p-53;
}

float StyleTTS2NoiseSource::nextGaussian()
{
    constexpr double smallestNormal = 2.2250738585072014e-308;
    double u1 = nextUniform();
    double u2 = nextUniform();
    // A zero would make the logarithm infinite.
    if (u1 == 0.0) {
        u1 = smallestNormal;
    }
    if (u2 == 0.0) {
        u2 = smallestNormal;
    }
    double const r = std::sqrt(-2.0 * std::log(u1));
    double const theta = 2.0 * std::numbers::pi * u2;
    return static_cast<float>(r * std::cos(theta));
}

std::vector<float> StyleTTS2NoiseSource::nextGaussianArray(int count)
{
    // A negative count yields an empty array and leaves the stream where it was.
    std::vector<float> samples(static_cast<std::size_t>(count < 0 ? 0 : count));
    for (auto& sample : samples) {
        sample = nextGaussian();
    }
    return samples;
}

} // namespace velquor
