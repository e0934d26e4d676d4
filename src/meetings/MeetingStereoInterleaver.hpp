#pragma once

#include "audio/DictationAudioFrame.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace lumora {

// Samples of one side in arrival order; taking from the front costs nothing, however far one side runs ahead.
class MeetingSampleQueue {
public:
    std::size_t size() const { return samples_.size() - head_; }
    bool empty() const { return size() == 0; }
    std::int16_t const* data() const { return samples_.data() + head_; }
    std::int16_t operator[](std::size_t index) const { return samples_[head_ + index]; }

    // 16-bit little-endian samples; a trailing odd byte is dropped.
    void append(std::span<std::uint8_t const> chunk);
    void appendSilence(std::size_t count) { samples_.resize(samples_.size() + count, 0); }
    void dropFront(std::size_t count);

    friend bool operator==(MeetingSampleQueue const& a, MeetingSampleQueue const& b);

private:
    std::vector<std::int16_t> samples_;
    std::size_t head_ = 0;
};

// The samples of each side of a stereo meeting file that still wait for their partner: left is the microphone,
// right the system audio.
struct MeetingStereoInterleaver {
    MeetingSampleQueue left;
    MeetingSampleQueue right;

    // Queues a chunk of 16-bit little-endian samples on one side; a trailing odd byte is dropped.
    void enqueue(std::span<std::uint8_t const> chunk, bool fromMicrophone);
    // The complete frames, left before right, as bytes; the longer side's surplus stays queued.
    PCMBytes drainPairs();
    // The same into `bytes`, whose storage is reused.
    void drainPairs(PCMBytes& bytes);
    // Every queued sample: the shorter side is filled with silence first. Both sides are empty afterwards.
    PCMBytes drainPadded();

    friend bool operator==(MeetingStereoInterleaver const&, MeetingStereoInterleaver const&) = default;
};

} // namespace lumora
