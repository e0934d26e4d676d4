/*
 * Owns a vector of float samples, moved in at construction, and serves it through the sample
 * source interface. No method here alters the samples, and the reference from samples() is valid
 * only while the object lives.
 */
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
    std::int64_t sampleCount() const override { return static_cast<std::int64_t>(samples_.size()); }
    void copySamples(float* destination, std::int64_t offset, std::int64_t count) const override;

private:
    std::vector<float> samples_;
};

} // namespace velquor
