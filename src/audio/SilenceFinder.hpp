#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "audio/EnergyVAD.hpp"
#include "audio/SilenceRanges.hpp"

namespace lumora {

// `silenceRanges` over audio that arrives in blocks: the same ranges as over the whole signal, whatever the block
// sizes, keeping only the bytes of one unfinished frame between blocks. One owner at a time.
class SilenceFinder {
public:
    // A rate or frame length below 1 finds nothing.
    SilenceFinder(int sampleRate, int frameLength);

    // Signed 16-bit little-endian mono PCM, following what came before (an odd byte waits for its pair).
    void append(std::span<std::uint8_t const> pcm16);
    // Ends the signal: the last partial frame is judged and a silence running to the end closes.
    std::vector<SampleRange> finish();

private:
    void frame(std::span<std::uint8_t const> bytes);

    std::int64_t const frameBytes_;
    std::int64_t const minimumSamples_;
    EnergyVAD detector_;
    std::vector<std::uint8_t> pending_;
    std::int64_t judged_ = 0; // samples of the frames already judged
    std::int64_t openSince_ = -1; // start of the silence under way; -1: none
    std::vector<SampleRange> ranges_;
};

} // namespace lumora
