/*
 * Decides frame by frame whether audio is speech by comparing its RMS energy with thresholds
 * scaled from a tracked noise floor. Starting speech takes more energy than continuing it, and a
 * run of quiet frames must pass before it ends. The state carries over between calls, so frames
 * must come in order.
 */
#include "audio/EnergyVAD.hpp"

#include "audio/detail/Pcm16.hpp"

#include <algorithm>
#include <cmath>

namespace lumora {

bool EnergyVAD::process(std::span<std::uint8_t const> pcm16) { return processEnergy(energy(pcm16)); }

bool EnergyVAD::processEnergy(double energy)
{
    bool const quietFloor = noiseFloor <= minimumNoiseFloor;
    // At the minimum floor of 12 the constants agree with the factors: 3 x 12 = 36 and 1.8 x 12 =
    // 21.6.
    double const startThreshold = quietFloor ? 36.0 : 3.0 * noiseFloor;
    double const continueThreshold = quietFloor ? 21.6 : 1.8 * noiseFloor;

    bool answer = false;
    if (!isSpeaking) {
        if (energy >= startThreshold) {
            isSpeaking = true;
            quietFrames = 0;
            answer = true;
        }
    } else if (energy >= continueThreshold) {
        quietFrames = 0;
        answer = true;
    } else {
        ++quietFrames;
        // The twelfth quiet frame in a row already answers false; the eleven before it still count
        // as speech.
        if (quietFrames >= hangoverFrames) {
            isSpeaking = false;
            quietFrames = 0;
        } else {
            answer = true;
        }
    }

    windowMinimum = std::min(windowMinimum, energy);
    if (++framesInWindow >= floorWindowFrames) {
        // The new floor applies from the next frame on: a window minimum of 20 makes speech start
        // at 60 and continue at 36.
        noiseFloor = std::max(windowMinimum, minimumNoiseFloor);
        windowMinimum = std::numeric_limits<double>::max();
        framesInWindow = 0;
    }
    return answer;
}

double EnergyVAD::energy(std::span<std::uint8_t const> pcm16)
{
    std::size_t const count = pcm16.size() / 2;
    if (count == 0) {
        return 0.0;
    }
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        double const sample = detail::pcm16Sample(pcm16, i);
        sum += sample * sample;
    }
    return std::sqrt(sum / static_cast<double>(count));
}

} // namespace lumora
