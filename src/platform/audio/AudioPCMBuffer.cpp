/*
 * Allocates zeroed sample storage for one format, fills it from raw bytes on request, and reads
 * single samples back as floats. The storage covers the whole capacity, while the length says how
 * much of it counts as audio.
 */
#include "platform/audio/AudioPCMBuffer.hpp"

#include <algorithm>

namespace lumora::audio {

AudioPCMBuffer::AudioPCMBuffer(AudioFormat format, std::uint32_t frameCapacity)
    : format_(format)
    , frameCapacity_(frameCapacity)
{
    // Widened before multiplying, so a large capacity times the channels does not wrap at 32 bits.
    auto const samples = static_cast<std::size_t>(frameCapacity) * format.channelCount;
    if (format.sampleType == SampleType::float32) {
        floats_.assign(samples, 0.0F);
    } else {
        ints_.assign(samples, 0);
    }
}

std::shared_ptr<AudioPCMBuffer> AudioPCMBuffer::make(AudioFormat format, std::uint32_t frameCapacity)
{
    return std::make_shared<AudioPCMBuffer>(format, frameCapacity);
}

std::shared_ptr<AudioPCMBuffer> AudioPCMBuffer::fromInt16Bytes(std::span<std::uint8_t const> bytes, double sampleRate)
{
    auto const frames = static_cast<std::uint32_t>(bytes.size() / 2);
    auto buffer = make({ sampleRate, 1, SampleType::int16 }, frames);
    auto samples = buffer->int16Samples();
    for (std::uint32_t i = 0; i < frames; ++i) {
        auto const low = static_cast<std::uint16_t>(bytes[2 * i]);
        auto const high = static_cast<std::uint16_t>(bytes[(2 * i) + 1]);
        // Joined as unsigned, then reinterpreted as signed: bytes 0x34 0x12 give 0x1234, and 0x00
        // 0x80 give -32768.
        samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
    }
    // A new buffer has length 0, so without this the samples would be there but not count.
    buffer->setFrameLength(frames);
    return buffer;
}

void AudioPCMBuffer::setFrameLength(std::uint32_t frames) { frameLength_ = std::min(frames, frameCapacity_); }

float AudioPCMBuffer::sampleAsFloat(std::uint32_t frame, std::uint32_t channel) const
{
    auto const index = sampleIndex(frame, channel);
    if (format_.sampleType == SampleType::float32) {
        return floats_[index];
    }
    // -32768 becomes exactly -1.0, while 32767 stays just under 1.0.
    return static_cast<float>(ints_[index]) / 32768.0F;
}

} // namespace lumora::audio
