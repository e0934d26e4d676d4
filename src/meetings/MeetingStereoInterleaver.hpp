#pragma once

#include "audio/DictationAudioFrame.hpp"

#include <cstdint>
#include <deque>
#include <span>

namespace lumora {

// The samples of each side of a stereo meeting file that still wait for their partner: left is the microphone,
// right the system audio.
struct MeetingStereoInterleaver {
    std::deque<std::int16_t> left;
    std::deque<std::int16_t> right;

    // Queues a chunk of 16-bit little-endian samples on one side; a trailing odd byte is dropped.
    void enqueue(std::span<std::uint8_t const> chunk, bool fromMicrophone);
    // The complete frames, left before right, as bytes; the longer side's surplus stays queued.
    PCMBytes drainPairs();
    // Every queued sample: the shorter side is filled with silence first. Both sides are empty afterwards.
    PCMBytes drainPadded();

    friend bool operator==(MeetingStereoInterleaver const&, MeetingStereoInterleaver const&) = default;
};

} // namespace lumora
