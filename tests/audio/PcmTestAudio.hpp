#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace lumora::test {

// Signed 16-bit little-endian PCM whose frames alternate +a/-a, so each frame's RMS energy is exactly `amplitude`.
inline void appendConstantEnergy(std::vector<std::uint8_t>& bytes, int samples, int amplitude)
{
    for (int i = 0; i < samples; ++i) {
        auto const value = static_cast<std::uint16_t>(static_cast<std::int16_t>(i % 2 == 0 ? amplitude : -amplitude));
        bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    }
}

inline std::vector<std::uint8_t> constantEnergy(int samples, int amplitude)
{
    std::vector<std::uint8_t> bytes;
    appendConstantEnergy(bytes, samples, amplitude);
    return bytes;
}

} // namespace lumora::test
