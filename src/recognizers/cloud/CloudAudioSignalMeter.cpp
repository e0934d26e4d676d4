#include "recognizers/cloud/CloudAudioSignalMeter.hpp"

#include <algorithm>
#include <cmath>

namespace lumora {
namespace {

// The same quiet rule as the local recognisers' gate: RMS below 16 and no sample beyond 64.
constexpr double silentRMS = 16.0;
constexpr std::int32_t silentPeak = 65;

struct BufferStatistics {
    std::int64_t samples = 0;
    double sumOfSquares = 0;
    std::int32_t peak = 0;
};

BufferStatistics statisticsOf(std::span<std::uint8_t const> pcm16)
{
    BufferStatistics statistics;
    statistics.samples = static_cast<std::int64_t>(pcm16.size() / 2);
    // Exact in 64 bits: a buffer would need 2^33 samples of full scale to overflow.
    std::uint64_t squares = 0;
    std::int32_t peak = 0;
    for (std::size_t i = 0; i + 1 < pcm16.size(); i += 2) {
        auto const sample = static_cast<std::int16_t>(static_cast<std::uint16_t>(pcm16[i] | (pcm16[i + 1] << 8)));
        std::int32_t const value = sample;
        squares += static_cast<std::uint64_t>(value * value);
        peak = std::max(peak, value < 0 ? -value : value);
    }
    statistics.sumOfSquares = static_cast<double>(squares);
    statistics.peak = peak;
    return statistics;
}

} // namespace

void CloudAudioSignalMeter::record(std::span<std::uint8_t const> pcm16)
{
    auto const buffer = statisticsOf(pcm16);
    bool const silent = buffer.samples == 0
        || (std::sqrt(buffer.sumOfSquares / static_cast<double>(buffer.samples)) < silentRMS
            && buffer.peak < silentPeak);
    std::lock_guard lock(lock_);
    sampleCount_ += buffer.samples;
    sumOfSquares_ += buffer.sumOfSquares;
    peak_ = std::max(peak_, buffer.peak);
    trailingSilentSamples_ = silent ? trailingSilentSamples_ + buffer.samples : 0;
}

CloudAudioSignalSnapshot CloudAudioSignalMeter::snapshot() const
{
    std::lock_guard lock(lock_);
    auto const rms = sampleCount_ < 1 ? 0.0 : std::sqrt(sumOfSquares_ / static_cast<double>(sampleCount_));
    return { sampleCount_, peak_, trailingSilentSamples_, rms };
}

void CloudAudioSignalMeter::reset()
{
    std::lock_guard lock(lock_);
    sampleCount_ = 0;
    sumOfSquares_ = 0;
    peak_ = 0;
    trailingSilentSamples_ = 0;
}

} // namespace lumora
