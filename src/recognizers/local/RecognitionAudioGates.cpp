#include "recognizers/local/RecognitionAudioGates.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The sum of squares (exact: at most 2^30 each) and the extremes of a run of samples.
struct Block {
    std::uint64_t sumOfSquares = 0;
    int lowest = 0;
    int highest = 0;
};

Block measureBlock(std::uint8_t const* bytes, std::size_t count)
{
    Block block;
    std::size_t i = 0;
#if defined(__SSE2__)
    // Eight samples at a time: each pair's squares are summed into 32 bits, exact as unsigned (2^31 at most), then
    // widened into two 64-bit sums.
    __m128i const zero = _mm_setzero_si128();
    __m128i sums = zero;
    __m128i lows = zero;
    __m128i highs = zero;
    for (; i + 8 <= count; i += 8) {
        __m128i const v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(bytes + 2 * i));
        __m128i const squares = _mm_madd_epi16(v, v);
        sums = _mm_add_epi64(sums, _mm_unpacklo_epi32(squares, zero));
        sums = _mm_add_epi64(sums, _mm_unpackhi_epi32(squares, zero));
        lows = _mm_min_epi16(lows, v);
        highs = _mm_max_epi16(highs, v);
    }
    alignas(16) std::uint64_t sumLanes[2];
    alignas(16) std::int16_t lowLanes[8];
    alignas(16) std::int16_t highLanes[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(sumLanes), sums);
    _mm_store_si128(reinterpret_cast<__m128i*>(lowLanes), lows);
    _mm_store_si128(reinterpret_cast<__m128i*>(highLanes), highs);
    block.sumOfSquares = sumLanes[0] + sumLanes[1];
    block.lowest = *std::min_element(lowLanes, lowLanes + 8);
    block.highest = *std::max_element(highLanes, highLanes + 8);
#endif
    for (; i < count; ++i) {
        int const sample = sampleAt(bytes, i);
        block.sumOfSquares += static_cast<std::uint64_t>(sample * sample);
        block.lowest = std::min(block.lowest, sample);
        block.highest = std::max(block.highest, sample);
    }
    return block;
}

double rootMeanSquare(std::uint64_t sumOfSquares, std::size_t count)
{
    return count == 0 ? 0.0 : std::sqrt(static_cast<double>(sumOfSquares) / static_cast<double>(count));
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

bool RecognitionAudioLevels::isQuiet() const { return sampleCount == 0 || (rms < 16.0 && peak < 65); }

bool RecognitionAudioLevels::isSilent() const { return isQuiet() || (contrast && *contrast < 3.0); }

RecognitionAudioLevels measureRecognitionAudio(std::span<std::uint8_t const> pcm16, int sampleRate)
{
    RecognitionAudioLevels levels;
    levels.sampleCount = sampleCountOf(pcm16);
    auto const frameLength = static_cast<long long>(static_cast<double>(sampleRate) * 0.03);
    auto const frameSamples = frameLength > 0 ? static_cast<std::size_t>(frameLength) : 0;
    auto const frames = frameSamples > 0 ? levels.sampleCount / frameSamples : 0;
    bool const framed = frames >= 10;

    // One pass: the frames' sums when the contrast is wanted, then what is left after the last whole frame.
    std::vector<std::uint64_t> frameSums(framed ? frames : 0);
    Block whole;
    std::size_t measured = 0;
    auto const add = [&whole](Block const& block) {
        whole.sumOfSquares += block.sumOfSquares;
        whole.lowest = std::min(whole.lowest, block.lowest);
        whole.highest = std::max(whole.highest, block.highest);
    };
    for (std::size_t f = 0; f < frameSums.size(); ++f, measured += frameSamples) {
        auto const block = measureBlock(pcm16.data() + 2 * measured, frameSamples);
        frameSums[f] = block.sumOfSquares;
        add(block);
    }
    if (measured < levels.sampleCount) {
        add(measureBlock(pcm16.data() + 2 * measured, levels.sampleCount - measured));
    }
    levels.rms = rootMeanSquare(whole.sumOfSquares, levels.sampleCount);
    levels.peak = std::max(whole.highest, -whole.lowest);

    if (framed) {
        // Frames have one length, so their sums order them as their RMS does: only the two chosen ones are needed.
        auto const count = static_cast<double>(frames);
        auto const lowIndex = static_cast<std::size_t>(0.1 * count);
        auto const highIndex = std::min(frames - 1, static_cast<std::size_t>(0.9 * count));
        std::nth_element(
            frameSums.begin(), frameSums.begin() + static_cast<std::ptrdiff_t>(highIndex), frameSums.end());
        auto const high = rootMeanSquare(frameSums[highIndex], frameSamples);
        std::nth_element(frameSums.begin(), frameSums.begin() + static_cast<std::ptrdiff_t>(lowIndex),
            frameSums.begin() + static_cast<std::ptrdiff_t>(highIndex));
        auto const low = rootMeanSquare(frameSums[lowIndex], frameSamples);
        levels.contrast = high / std::max(1.0, low);
    }
    return levels;
}

bool isQuietAudio(std::span<std::uint8_t const> pcm16) { return measureRecognitionAudio(pcm16, 0).isQuiet(); }

std::optional<double> speechContrastRatio(std::span<std::uint8_t const> pcm16, int sampleRate)
{
    return measureRecognitionAudio(pcm16, sampleRate).contrast;
}

bool isSilentAudio(std::span<std::uint8_t const> pcm16, int sampleRate)
{
    return measureRecognitionAudio(pcm16, sampleRate).isSilent();
}

std::vector<std::uint8_t> normalizedRecognitionAudio(std::span<std::uint8_t const> pcm16)
{
    return normalizedRecognitionAudio(pcm16, measureRecognitionAudio(pcm16, 0));
}

std::vector<std::uint8_t> normalizedRecognitionAudio(
    std::span<std::uint8_t const> pcm16, RecognitionAudioLevels const& levels)
{
    auto const peak = levels.peak;
    if (pcm16.size() < 2 || peak < 1 || peak > largestGainedPeak) {
        return { pcm16.begin(), pcm16.end() };
    }
    auto const gain = std::min(minusOneDecibelPeak / peak, largestGain);
    // Every sample lies within the peak: the gain of each of those at most 16,461 values, computed once, is looked up.
    std::vector<std::int16_t> values(2 * static_cast<std::size_t>(peak) + 1);
    for (std::size_t k = 0; k < values.size(); ++k) {
        values[k] = static_cast<std::int16_t>(static_cast<int>(k) - peak);
    }
    std::vector<std::int16_t> gained(values.size());
    scaleSamples(reinterpret_cast<std::uint8_t const*>(values.data()), reinterpret_cast<std::uint8_t*>(gained.data()),
        values.size(), gain);
    std::vector<std::uint8_t> out(pcm16.size());
    auto const* __restrict bytes = pcm16.data();
    auto* __restrict outBytes = out.data();
    auto const* __restrict table = gained.data() + peak;
    for (std::size_t i = 0, n = sampleCountOf(pcm16); i < n; ++i) {
        // Levels measured on other audio must not read outside the table.
        int const sample = std::clamp<int>(sampleAt(bytes, i), -peak, peak);
        std::memcpy(outBytes + 2 * i, table + sample, sizeof(std::int16_t));
    }
    if (pcm16.size() % 2 != 0) {
        out.back() = pcm16.back();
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
