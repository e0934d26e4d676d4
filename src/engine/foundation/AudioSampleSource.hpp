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

} // namespace velquor
