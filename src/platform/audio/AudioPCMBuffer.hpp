#pragma once

#include "platform/audio/AudioFormat.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace lumora::audio {

// A block of PCM audio in one format, with a fixed capacity and a current length (in frames). Only the sample storage
// of its own sample type is allocated.
class AudioPCMBuffer {
public:
    AudioPCMBuffer(AudioFormat format, std::uint32_t frameCapacity);

    static std::shared_ptr<AudioPCMBuffer> make(AudioFormat format, std::uint32_t frameCapacity);
    // Mono 16-bit little-endian samples at `sampleRate`, as raw bytes (a trailing odd byte is dropped).
    static std::shared_ptr<AudioPCMBuffer> fromInt16Bytes(std::span<std::uint8_t const> bytes, double sampleRate);

    AudioFormat const& format() const { return format_; }
    std::uint32_t frameCapacity() const { return frameCapacity_; }
    std::uint32_t frameLength() const { return frameLength_; }
    // Clamped to the capacity.
    void setFrameLength(std::uint32_t frames);

    // Samples of the whole capacity, laid out as sampleIndex() says; empty for the other sample type.
    std::span<float> floatSamples() { return floats_; }
    std::span<float const> floatSamples() const { return floats_; }
    std::span<std::int16_t> int16Samples() { return ints_; }
    std::span<std::int16_t const> int16Samples() const { return ints_; }

    // Where sample `channel` of frame `frame` lies in the sample storage: frame by frame when interleaved, otherwise
    // channel c fills the block that starts at c x frameCapacity.
    std::size_t sampleIndex(std::uint32_t frame, std::uint32_t channel) const
    {
        return format_.interleaved ? std::size_t { frame } * format_.channelCount + channel
                                   : std::size_t { channel } * frameCapacity_ + frame;
    }

    // Sample `channel` of frame `frame` as a float in -1...1, whatever the sample type and layout.
    float sampleAsFloat(std::uint32_t frame, std::uint32_t channel) const;

private:
    AudioFormat format_;
    std::uint32_t frameCapacity_;
    std::uint32_t frameLength_ = 0;
    std::vector<float> floats_;
    std::vector<std::int16_t> ints_;
};

} // namespace lumora::audio
