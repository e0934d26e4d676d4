#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace lumora {

// A half-open range [start, end) of sample indices.
struct SampleRange {
    std::int64_t start = 0;
    std::int64_t end = 0;
    friend bool operator==(SampleRange const&, SampleRange const&) = default;
};

// The silences of at least 0.3 s in signed 16-bit little-endian mono PCM, walked in frames of `frameLength` samples
// with the energy voice detector's rules. Increasing, non-overlapping. Empty for a rate or frame length below 1.
std::vector<SampleRange> silenceRanges(std::span<std::uint8_t const> pcm16, int sampleRate, int frameLength);

} // namespace lumora
