#pragma once

#include <cstdint>
#include <limits>
#include <span>

namespace lumora {

// RMS-energy voice detector with a self-tracked noise floor. Energy is in raw 16-bit sample units (full scale 32 767).
// Plain state, no lock: its owner serialises calls.
struct EnergyVAD {
    static constexpr double minimumNoiseFloor = 12.0;
    static constexpr int hangoverFrames = 12; // speech ends on this many consecutive quiet frames
    static constexpr int floorWindowFrames = 40;

    bool isSpeaking = false;
    double noiseFloor = minimumNoiseFloor;
    int quietFrames = 0;
    double windowMinimum = std::numeric_limits<double>::max();
    int framesInWindow = 0;

    // Takes one frame of signed 16-bit little-endian mono PCM; answers whether it counts as speech.
    bool process(std::span<std::uint8_t const> pcm16);

    // The decision and floor tracking for a frame of the given energy.
    bool processEnergy(double energy);

    // Root mean square of the whole 16-bit samples (a trailing odd byte is ignored); 0 without samples.
    static double energy(std::span<std::uint8_t const> pcm16);
};

} // namespace lumora
