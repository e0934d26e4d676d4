#include "recognizers/local/RecognitionAudioGates.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace lumora {
namespace {

constexpr double minusOneDecibelPeak = 29203.61948982844; // 32767 x 10^(-1/20)
constexpr int largestGainedPeak = 8230;
constexpr double largestGain = 4.0;

std::size_t sampleCountOf(std::span<std::uint8_t const> pcm16) { return pcm16.size() / 2; }

std::int16_t sampleAt(std::span<std::uint8_t const> pcm16, std::size_t index)
{
    auto const low = pcm16[2 * index];
    auto const high = pcm16[2 * index + 1];
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
}

// The most negative sample counts as 32768.
int magnitude(std::int16_t sample) { return std::abs(static_cast<int>(sample)); }

struct Level {
    double rms = 0;
    int peak = 0;
};

Level levelOf(std::span<std::uint8_t const> pcm16, std::size_t first, std::size_t count)
{
    double sumOfSquares = 0;
    int peak = 0;
    for (std::size_t i = first; i < first + count; ++i) {
        auto const sample = sampleAt(pcm16, i);
        sumOfSquares += static_cast<double>(sample) * sample;
        peak = std::max(peak, magnitude(sample));
    }
    return { count == 0 ? 0.0 : std::sqrt(sumOfSquares / static_cast<double>(count)), peak };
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
    int largest = 0;
    for (std::size_t i = 0, n = sampleCountOf(pcm16); i < n; ++i) {
        largest = std::max(largest, magnitude(sampleAt(pcm16, i)));
    }
    if (largest < 1 || largest > largestGainedPeak) {
        return { pcm16.begin(), pcm16.end() };
    }
    return applyRecognitionGain(pcm16, std::min(minusOneDecibelPeak / largest, largestGain));
}

std::vector<std::uint8_t> applyRecognitionGain(std::span<std::uint8_t const> pcm16, double gain)
{
    std::vector<std::uint8_t> out(pcm16.begin(), pcm16.end());
    for (std::size_t i = 0, n = sampleCountOf(pcm16); i < n; ++i) {
        auto const scaled = std::clamp(std::round(sampleAt(pcm16, i) * gain), -32768.0, 32767.0);
        auto const bits = static_cast<std::uint16_t>(static_cast<std::int16_t>(scaled));
        out[2 * i] = static_cast<std::uint8_t>(bits & 0xFF);
        out[2 * i + 1] = static_cast<std::uint8_t>(bits >> 8);
    }
    return out;
}

} // namespace lumora
