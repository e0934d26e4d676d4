#pragma once

#include "engine/foundation/AudioSampleSource.hpp"

#include <vector>

namespace velquor {

// Samples held in memory.
class ArrayAudioSampleSource final : public AudioSampleSource {
public:
    explicit ArrayAudioSampleSource(std::vector<float> samples)
        : samples_(std::move(samples))
    {
    }

    std::vector<float> const& samples() const { return samples_; }
    int sampleCount() const override { return static_cast<int>(samples_.size()); }
    void copySamples(float* destination, int offset, int count) const override;

private:
    std::vector<float> samples_;
};

} // namespace velquor
