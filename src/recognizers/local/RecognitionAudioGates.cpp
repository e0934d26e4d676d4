#include "recognizers/local/RecognitionAudioGates.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace lumora {
namespace {

constexpr double minusOneDecibelPeak = 29203.61948982844; // 32767 x 10^(-1/20)
constexpr int largestGainedPeak = 8230;
constexpr double largestGain = 4.0;

static_assert(std::endian::native == std::endian::little, "samples are read in place as little-endian");

std::size_t sampleCountOf(std::span<std::uint8_t const> pcm16) { return pcm16.size() / 2; }

std::int16_t sampleAt(std::uint8_t const* bytes, std::size_t index)
{
    std::int16_t sample = 0;
    std::memcpy(&sample, bytes + 2 * index, sizeof sample);
    return sample;
}

struct Level {
    double rms = 0;
    int peak = 0; // the most negative sample counts as 32768
};

// Squares summed exactly in 64 bits (at most 2^30 each), in one pass the compiler vectorises.
Level levelOf(std::span<std::uint8_t const> pcm16, std::size_t first, std::size_t count)
{
    std::int64_t sumOfSquares = 0;
    int peak = 0;
    auto const* bytes = pcm16.data();
    for (std::size_t i = first; i < first + count; ++i) {
        int const sample = sampleAt(bytes, i);
        sumOfSquares += static_cast<std::int64_t>(sample * sample);
        peak = std::max(peak, sample < 0 ? -sample : sample);
    }
    return { count == 0 ? 0.0 : std::sqrt(static_cast<double>(sumOfSquares) / static_cast<double>(count)), peak };
}

// The largest magnitude, the most negative sample counting as 32768; one pass the compiler vectorises.
int peakOf(std::span<std::uint8_t const> pcm16)
{
    int peak = 0;
    auto const* bytes = pcm16.data();
    for (std::size_t i = 0, n = sampleCountOf(pcm16); i < n; ++i) {
        int const sample = sampleAt(bytes, i);
        peak = std::max(peak, sample < 0 ? -sample : sample);
    }
    return peak;
}

// Each sample times `gain`, halves away from zero: the value moved just under half a step away from zero, then
// truncated (the largest double below one half, so that 0.49999999999999994 stays 0 while 0.5 and 2.5 go up).
// Branch-free over separate buffers, so that it runs in vector registers.
void scaleSamples(std::uint8_t const* __restrict in, std::uint8_t* __restrict out, std::size_t count, double gain)
{
    constexpr double justUnderHalf = 0.49999999999999994;
    for (std::size_t i = 0; i < count; ++i) {
        double const scaled = sampleAt(in, i) * gain;
        double const moved = scaled + (scaled < 0 ? -justUnderHalf : justUnderHalf);
        double const bounded = moved < -32768.0 ? -32768.0 : (moved > 32767.0 ? 32767.0 : moved);
        auto const sample = static_cast<std::int16_t>(static_cast<std::int32_t>(bounded));
        std::memcpy(out + 2 * i, &sample, sizeof sample);
    }
}

} // namespace

bool isQuietAudio(std::span<std::uint8_t const> pcm16)
{
    if (pcm16.size() < 2) {
        return true;
    }
    auto const level = levelOf(pcm16, 0, sampleCountOf(pcm16));
    return level.rms < 16.0 && level.peak < 65;
}

std::optional<double> speechContrastRatio(std::span<std::uint8_t const> pcm16, int sampleRate)
{
    auto const frameLength = static_cast<long long>(static_cast<double>(sampleRate) * 0.03);
    if (frameLength <= 0) {
        return std::nullopt;
    }
    auto const frameSamples = static_cast<std::size_t>(frameLength);
    auto const frames = sampleCountOf(pcm16) / frameSamples;
    if (frames < 10) {
        return std::nullopt;
    }
    std::vector<double> rms(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        rms[f] = levelOf(pcm16, f * frameSamples, frameSamples).rms;
    }
    std::sort(rms.begin(), rms.end());
    auto const count = static_cast<double>(frames);
    auto const low = rms[static_cast<std::size_t>(0.1 * count)];
    auto const high = rms[std::min(frames - 1, static_cast<std::size_t>(0.9 * count))];
    return high / std::max(1.0, low);
}

bool isSilentAudio(std::span<std::uint8_t const> pcm16, int sampleRate)
{
    if (pcm16.size() < 2 || isQuietAudio(pcm16)) {
        return true;
    }
    auto const ratio = speechContrastRatio(pcm16, sampleRate);
    return ratio && *ratio < 3.0;
}

std::vector<std::uint8_t> normalizedRecognitionAudio(std::span<std::uint8_t const> pcm16)
{
    if (pcm16.size() < 2) {
        return { pcm16.begin(), pcm16.end() };
    }
    auto const peak = peakOf(pcm16);
    if (peak < 1 || peak > largestGainedPeak) {
        return { pcm16.begin(), pcm16.end() };
    }
    auto const gain = std::min(minusOneDecibelPeak / peak, largestGain);
    auto const samples = sampleCountOf(pcm16);
    if (samples <= 2 * static_cast<std::size_t>(peak) + 1) {
        // A short buffer (a capture frame): scaling its samples costs less than the table would.
        return applyRecognitionGain(pcm16, gain);
    }
    // Every sample lies within the peak: the gain of each of those at most 16,461 values, computed once, is looked up.
    std::vector<std::int16_t> values(2 * static_cast<std::size_t>(peak) + 1);
    for (std::size_t k = 0; k < values.size(); ++k) {
        values[k] = static_cast<std::int16_t>(static_cast<int>(k) - peak);
    }
    std::vector<std::int16_t> gained(values.size());
    scaleSamples(reinterpret_cast<std::uint8_t const*>(values.data()), reinterpret_cast<std::uint8_t*>(gained.data()),
        values.size(), gain);
    std::vector<std::uint8_t> out(pcm16.begin(), pcm16.end());
    auto const* __restrict bytes = pcm16.data();
    auto* __restrict outBytes = out.data();
    auto const* __restrict table = gained.data() + peak;
    for (std::size_t i = 0; i < samples; ++i) {
        std::memcpy(outBytes + 2 * i, table + sampleAt(bytes, i), sizeof(std::int16_t));
    }
    return out;
}

std::vector<std::uint8_t> applyRecognitionGain(std::span<std::uint8_t const> pcm16, double gain)
{
    std::vector<std::uint8_t> out(pcm16.begin(), pcm16.end());
    scaleSamples(pcm16.data(), out.data(), sampleCountOf(pcm16), gain);
    return out;
}

} // namespace lumora
