/*
 * Builds a complete WAV image in memory: a 44-byte header followed by one 16-bit value per sample.
 * The sample count is checked first and the peak found if asked for; then header fields and
 * samples go in file order through a little-endian writer that appends to the result.
 */
#include "engine/foundation/AudioWAV.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace velquor {

namespace {

class LittleEndianWriter {
public:
    explicit LittleEndianWriter(std::vector<std::uint8_t>& bytes)
        : bytes_(bytes)
    {
    }
    // The array type admits only literals of four characters; the terminator is not written.
    void text(char const (&fourCharacters)[5])
    {
        for (int i = 0; i < 4; ++i) {
            bytes_.push_back(static_cast<std::uint8_t>(fourCharacters[i]));
        }
    }
    void u16(std::uint16_t value)
    {
        bytes_.push_back(static_cast<std::uint8_t>(value));
        bytes_.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    void u32(std::uint32_t value)
    {
        u16(static_cast<std::uint16_t>(value));
        u16(static_cast<std::uint16_t>(value >> 16));
    }

private:
    std::vector<std::uint8_t>& bytes_;
};

// Truncated into the header's unsigned 32-bit field; rates outside it cannot be written as they are.
std::uint32_t headerRate(double value)
{
    // Written as a negation so that NaN also gives 0.
    if (!(value > 0)) {
        return 0;
    }
    return static_cast<std::uint32_t>(std::min(value, double(std::numeric_limits<std::uint32_t>::max())));
}

std::int16_t pcm16(float value)
{
    // NaN fails the comparison and lands here, since converting it to an integer would be
    // undefined. Below, 0.5 becomes 16383 and -1 becomes -32767.
    if (!(value < 1.0F)) {
        return 32767;
    }
    return static_cast<std::int16_t>(std::max(value, -1.0F) * 32767.0F);
}

} // namespace

std::vector<std::uint8_t> AudioWAV::data(std::span<float const> samples, double sampleRate, bool normalize)
{
    // The RIFF size is the data size plus 36, so at most 2147483629 samples keep both within 32
    // bits.
    if (samples.size() > (std::numeric_limits<std::uint32_t>::max() - 36) / 2) {
        throw std::length_error("AudioWAV: too many samples for a WAV file");
    }
    float peak = 0.0F;
    if (normalize) {
        for (float sample : samples) {
            peak = std::max(peak, std::abs(sample));
        }
    }
    auto const dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(44 + dataBytes);
    LittleEndianWriter out(bytes);
    out.text("RIFF");
    out.u32(dataBytes + 36);
    out.text("WAVE");
    out.text("fmt ");
    out.u32(16);
    out.u16(1); // integer PCM
    out.u16(1); // channels
    out.u32(headerRate(sampleRate));
    out.u32(headerRate(sampleRate * 2)); // bytes per second
    out.u16(2); // bytes per frame
    out.u16(16); // bits per sample
    out.text("data");
    out.u32(dataBytes);
    for (float sample : samples) {
        // Input that is all zero has peak 0 and is written undivided.
        out.u16(static_cast<std::uint16_t>(pcm16(peak > 0.0F ? sample / peak : sample)));
    }
    return bytes;
}

} // namespace velquor
