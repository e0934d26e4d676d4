#pragma once

#include "platform/audio/AudioFormat.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace lumora::audio {

// A block of interleaved PCM audio in one format, with a fixed capacity and a current length (in frames).
// Only the sample storage of its own sample type is allocated.
class AudioPCMBuffer {
public:
    AudioPCMBuffer(AudioFormat format, std::uint32_t frameCapacity);

    static std::shared_ptr<AudioPCMBuffer> make(AudioFormat format, std::uint32_t frameCapacity);

    AudioFormat const& format() const { return format_; }
    std::uint32_t frameCapacity() const { return frameCapacity_; }
    std::uint32_t frameLength() const { return frameLength_; }
    // Clamped to the capacity.
    void setFrameLength(std::uint32_t frames);

    // Interleaved samples of the whole capacity; empty for the other sample type.
    std::span<float> floatSamples() { return floats_; }
    std::span<float const> floatSamples() const { return floats_; }
    std::span<std::int16_t> int16Samples() { return ints_; }
    std::span<std::int16_t const> int16Samples() const { return ints_; }

    // Sample `channel` of frame `frame` as a float in -1...1, whatever the sample type.
    float sampleAsFloat(std::uint32_t frame, std::uint32_t channel) const;

private:
    AudioFormat format_;
    std::uint32_t frameCapacity_;
    std::uint32_t frameLength_ = 0;
    std::vector<float> floats_;
    std::vector<std::int16_t> ints_;
};

} // namespace lumora::audio
