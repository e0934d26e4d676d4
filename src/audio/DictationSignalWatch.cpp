/*
 * Sums up the speech part of a dictation under one lock. record() skips buffers without speech, so
 * the peak, the duration and the last time describe speech alone and hold their values through
 * silence until reset().
 */
#include "audio/DictationSignalWatch.hpp"

#include "audio/detail/Pcm16.hpp"

#include <algorithm>

namespace lumora {

DictationSignalWatch::DictationSignalWatch(Clock& clock)
    : clock_(clock)
{
}

void DictationSignalWatch::record(std::span<std::uint8_t const> pcm16k, bool isSpeech)
{
    if (!isSpeech) {
        return;
    }
    double const bufferPeak = std::min(1.0, detail::pcm16PeakMagnitude(pcm16k) / 32768.0);
    auto const now = clock_.uptime();
    std::lock_guard lock(mutex_);
    peak_ = std::max(peak_, bufferPeak);
    // 16000 samples a second of 2 bytes each make 32000 bytes: a buffer of 4096 bytes adds 0.128
    // s.
    speechSeconds_ += static_cast<double>(pcm16k.size()) / 32000.0;
    lastSpeech_ = now;
}

double DictationSignalWatch::peak() const
{
    std::lock_guard lock(mutex_);
    return peak_;
}

double DictationSignalWatch::speechSeconds() const
{
    std::lock_guard lock(mutex_);
    return speechSeconds_;
}

std::optional<std::chrono::nanoseconds> DictationSignalWatch::lastSpeechUptime() const
{
    std::lock_guard lock(mutex_);
    return lastSpeech_;
}

void DictationSignalWatch::reset()
{
    std::lock_guard lock(mutex_);
    peak_ = 0.0;
    speechSeconds_ = 0.0;
    lastSpeech_.reset();
}

} // namespace lumora
