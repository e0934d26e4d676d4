#include "recognizers/local/RecognitionAudioGates.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <numeric>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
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

// The gain as fixed point: a magnitude `a` within the gainable peak gains floor(a x G / 2^32 + 1/2), G the gain in
// units of 2^-32 split into 16-bit limbs, exactly in 32-bit lanes (at most 29,204 x 2^16 before the last shift).
struct FixedGain {
    std::uint16_t whole; // G's bits 32 and up (the gain is at most 4)
    std::uint16_t high; // bits 16 to 31
    std::uint16_t low; // bits 0 to 15

    explicit FixedGain(double gain)
    {
        auto const g = static_cast<std::uint64_t>(std::llround(gain * 4294967296.0));
        whole = static_cast<std::uint16_t>(g >> 32);
        high = static_cast<std::uint16_t>((g >> 16) & 0xFFFF);
        low = static_cast<std::uint16_t>(g & 0xFFFF);
    }

    int gained(int magnitude) const
    {
        auto const a = static_cast<std::uint32_t>(magnitude);
        std::uint32_t const units = ((a * whole) << 16) + a * high + ((a * low) >> 16);
        return static_cast<int>((units + 32768) >> 16);
    }
};

#if defined(__SSE2__)
// Eight samples at a time in 16-bit lanes: a x G / 2^16 is (a x whole + high part of a x high) x 2^16 plus the low part
// of a x high and the high part of a x low; the half rounds it, and the carries of those two low sums are added back.
// Samples beyond `peak` count as the peak, as in the table. Returns how many samples it gained.
std::size_t gainEightAtATime(
    std::uint8_t const* in, std::uint8_t* out, std::size_t count, FixedGain const& gain, int peak)
{
    __m128i const whole = _mm_set1_epi16(static_cast<std::int16_t>(gain.whole));
    __m128i const high = _mm_set1_epi16(static_cast<std::int16_t>(gain.high));
    __m128i const low = _mm_set1_epi16(static_cast<std::int16_t>(gain.low));
    __m128i const upper = _mm_set1_epi16(static_cast<std::int16_t>(peak));
    __m128i const lower = _mm_set1_epi16(static_cast<std::int16_t>(-peak));
    __m128i const topBit = _mm_set1_epi16(static_cast<std::int16_t>(0x8000));
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        __m128i const v
            = _mm_max_epi16(_mm_min_epi16(_mm_loadu_si128(reinterpret_cast<__m128i const*>(in + 2 * i)), upper), lower);
        __m128i const sign = _mm_srai_epi16(v, 15);
        __m128i const a = _mm_sub_epi16(_mm_xor_si128(v, sign), sign);
        __m128i const top = _mm_add_epi16(_mm_mullo_epi16(a, whole), _mm_mulhi_epu16(a, high));
        __m128i const highLow = _mm_mullo_epi16(a, high);
        __m128i const sum = _mm_add_epi16(highLow, _mm_mulhi_epu16(a, low));
        // All ones where the 16-bit sum wrapped, i.e. sum < highLow unsigned.
        __m128i const wrapped = _mm_cmpgt_epi16(_mm_xor_si128(highLow, topBit), _mm_xor_si128(sum, topBit));
        __m128i const gained = _mm_sub_epi16(_mm_add_epi16(top, _mm_srli_epi16(sum, 15)), wrapped);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_sub_epi16(_mm_xor_si128(gained, sign), sign));
    }
    return i;
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same sixteen at a time, on processors that have the wider registers.
__attribute__((target("avx2"))) std::size_t gainSixteenAtATime(
    std::uint8_t const* in, std::uint8_t* out, std::size_t count, FixedGain const& gain, int peak)
{
    __m256i const whole = _mm256_set1_epi16(static_cast<std::int16_t>(gain.whole));
    __m256i const high = _mm256_set1_epi16(static_cast<std::int16_t>(gain.high));
    __m256i const low = _mm256_set1_epi16(static_cast<std::int16_t>(gain.low));
    __m256i const upper = _mm256_set1_epi16(static_cast<std::int16_t>(peak));
    __m256i const lower = _mm256_set1_epi16(static_cast<std::int16_t>(-peak));
    __m256i const topBit = _mm256_set1_epi16(static_cast<std::int16_t>(0x8000));
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        __m256i const v = _mm256_max_epi16(
            _mm256_min_epi16(_mm256_loadu_si256(reinterpret_cast<__m256i const*>(in + 2 * i)), upper), lower);
        __m256i const sign = _mm256_srai_epi16(v, 15);
        __m256i const a = _mm256_sub_epi16(_mm256_xor_si256(v, sign), sign);
        __m256i const top = _mm256_add_epi16(_mm256_mullo_epi16(a, whole), _mm256_mulhi_epu16(a, high));
        __m256i const highLow = _mm256_mullo_epi16(a, high);
        __m256i const sum = _mm256_add_epi16(highLow, _mm256_mulhi_epu16(a, low));
        __m256i const wrapped = _mm256_cmpgt_epi16(_mm256_xor_si256(highLow, topBit), _mm256_xor_si256(sum, topBit));
        __m256i const gained = _mm256_sub_epi16(_mm256_add_epi16(top, _mm256_srli_epi16(sum, 15)), wrapped);
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(out + 2 * i), _mm256_sub_epi16(_mm256_xor_si256(gained, sign), sign));
    }
    return i;
}
#endif

std::size_t gainInVectors(std::uint8_t const* in, std::uint8_t* out, std::size_t count, FixedGain const& gain, int peak)
{
#if defined(__x86_64__) && defined(__GNUC__)
    if (__builtin_cpu_supports("avx2")) {
        auto const done = gainSixteenAtATime(in, out, count, gain, peak);
        return done + gainEightAtATime(in + 2 * done, out + 2 * done, count - done, gain, peak);
    }
#endif
    return gainEightAtATime(in, out, count, gain, peak);
}

// Whether the fixed-point form gives the double-rounded gain at every level up to `peak`. The gain follows from the
// peak alone, so each peak is checked once per process: a capture frame no longer pays the check.
bool fixedGainIsExact(int peak, double gain, FixedGain const& fixed)
{
    enum Verdict : std::uint8_t { unknown, exact, inexact };
    static std::array<std::atomic<std::uint8_t>, largestGainedPeak + 1> verdicts {};
    auto& verdict = verdicts[static_cast<std::size_t>(peak)];
    if (auto const known = verdict.load(std::memory_order_relaxed); known != unknown) {
        return known == exact;
    }
    std::vector<std::int16_t> levels(static_cast<std::size_t>(peak) + 1);
    std::iota(levels.begin(), levels.end(), std::int16_t { 0 });
    std::vector<std::int16_t> gained(levels.size());
    scaleSamples(reinterpret_cast<std::uint8_t const*>(levels.data()), reinterpret_cast<std::uint8_t*>(gained.data()),
        levels.size(), gain);
    bool matches = true;
    for (int level = 0; level <= peak && matches; ++level) {
        matches = fixed.gained(level) == gained[static_cast<std::size_t>(level)];
    }
    // Threads that check the same peak at once find the same verdict.
    verdict.store(matches ? exact : inexact, std::memory_order_relaxed);
    return matches;
}
#endif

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
    auto const count = sampleCountOf(pcm16);
#if defined(__SSE2__)
    // The fixed-point form runs in vector registers; it is used only when it gives the exact gain at every level.
    FixedGain const fixed(gain);
    if (fixedGainIsExact(peak, gain, fixed)) {
        std::vector<std::uint8_t> out(pcm16.begin(), pcm16.end());
        auto const looked = gainInVectors(pcm16.data(), out.data(), count, fixed, peak);
        // The last few samples one by one, kept within the peak as the table would keep them.
        std::array<std::int16_t, 16> tail {};
        for (std::size_t i = looked; i < count; ++i) {
            tail[i - looked] = static_cast<std::int16_t>(std::clamp<int>(sampleAt(pcm16.data(), i), -peak, peak));
        }
        scaleSamples(reinterpret_cast<std::uint8_t const*>(tail.data()), out.data() + 2 * looked, count - looked, gain);
        return out;
    }
#endif
    if (count <= 2 * static_cast<std::size_t>(peak) + 1) {
        // A short buffer (a capture frame): scaling its samples costs less than building the table would.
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
    std::vector<std::uint8_t> out(pcm16.size());
    auto const* __restrict bytes = pcm16.data();
    auto* __restrict outBytes = out.data();
    auto const* __restrict table = gained.data() + peak;
    for (std::size_t i = 0; i < count; ++i) {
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
