#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace lumora::detail {

// Sample `index` of signed 16-bit little-endian PCM bytes.
inline std::int16_t pcm16Sample(std::span<std::uint8_t const> bytes, std::size_t index)
{
    auto const low = static_cast<std::uint16_t>(bytes[2 * index]);
    auto const high = static_cast<std::uint16_t>(bytes[2 * index + 1]);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
}

// The largest absolute sample (-32 768 counts as 32 768); 0 without samples.
inline int pcm16PeakMagnitude(std::span<std::uint8_t const> bytes)
{
    int peak = 0;
    for (std::size_t i = 0; i < bytes.size() / 2; ++i) {
        int const sample = pcm16Sample(bytes, i);
        int const magnitude = sample < 0 ? -sample : sample;
        if (magnitude > peak) {
            peak = magnitude;
        }
    }
    return peak;
}

} // namespace lumora::detail
