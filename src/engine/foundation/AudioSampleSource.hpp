#pragma once

#include <cstdint>

namespace velquor {

// Random access to a fixed run of mono samples. Implementations are immutable, so several threads may copy at once.
class AudioSampleSource {
public:
    virtual ~AudioSampleSource() = default;

    // 64 bits: a day of audio at 16 kHz passes the 32-bit range.
    virtual std::int64_t sampleCount() const = 0;
    // Copies up to `count` samples from sample `offset` (a negative offset counts as 0) into `destination`; slots past
    // the end of the source are left untouched.
    virtual void copySamples(float* destination, std::int64_t offset, std::int64_t count) const = 0;
};

} // namespace velquor
