#pragma once

namespace velquor {

// Random access to a fixed run of mono samples. Implementations are immutable, so several threads may copy at once.
class AudioSampleSource {
public:
    virtual ~AudioSampleSource() = default;

    virtual int sampleCount() const = 0;
    // Copies up to `count` samples from sample `offset` (a negative offset counts as 0) into `destination`; slots past
    // the end of the source are left untouched.
    virtual void copySamples(float* destination, int offset, int count) const = 0;
};

namespace detail {

// The clamping both sources share: the number of samples to move from `offset`, 0 for nothing.
inline int clampedSampleCount(int sampleCount, int& offset, int count)
{
    if (count < 1 || sampleCount <= 0) {
        return 0;
    }
    if (offset < 0) {
        offset = 0;
    }
    if (offset >= sampleCount) {
        return 0;
    }
    return count < sampleCount - offset ? count : sampleCount - offset;
}

} // namespace detail

} // namespace velquor
