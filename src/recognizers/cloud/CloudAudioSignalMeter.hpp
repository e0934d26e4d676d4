#pragma once

#include <cstdint>
#include <mutex>
#include <span>

namespace lumora {

// Statistics of the captured 24 kHz audio since the last reset. Seconds of audio are sampleCount / 24,000.
struct CloudAudioSignalSnapshot {
    std::int64_t sampleCount = 0;
    std::int32_t peak = 0; // largest magnitude; -32768 counts as 32768
    std::int64_t trailingSilentSamples = 0; // the run of silent buffers that ends the recording so far
    double rms = 0; // over all samples; 0 before any

    friend bool operator==(CloudAudioSignalSnapshot const&, CloudAudioSignalSnapshot const&) = default;
};

// What the stop sequence reads to judge whether anything was said. Every call may run from any thread; a buffer's
// statistics are computed before the lock is taken.
class CloudAudioSignalMeter {
public:
    // 16-bit little-endian mono samples; an odd last byte is ignored.
    void record(std::span<std::uint8_t const> pcm16);
    CloudAudioSignalSnapshot snapshot() const;
    void reset();

private:
    mutable std::mutex lock_;
    // guards: sampleCount_, sumOfSquares_, peak_, trailingSilentSamples_
    std::int64_t sampleCount_ = 0;
    double sumOfSquares_ = 0;
    std::int32_t peak_ = 0;
    std::int64_t trailingSilentSamples_ = 0;
};

} // namespace lumora
