#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace velquor {

// Float samples as the image of a 16-bit mono PCM WAV file.
class AudioWAV {
public:
    AudioWAV() = delete;

    // With `normalize`, samples are first divided by the largest magnitude (when above 0). Values of 1 or more (and
    // NaN) become 32767; the rest, raised to at least -1, are scaled by 32767 and truncated. The rate is written
    // truncated to an integer. Throws std::length_error for more samples than a WAV file's 32-bit sizes can count.
    static std::vector<std::uint8_t> data(std::span<float const> samples, double sampleRate, bool normalize);
};

} // namespace velquor
