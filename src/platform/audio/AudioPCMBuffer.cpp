#include "platform/audio/AudioPCMBuffer.hpp"

#include <algorithm>

namespace lumora::audio {

AudioPCMBuffer::AudioPCMBuffer(AudioFormat format, std::uint32_t frameCapacity)
    : format_(format)
    , frameCapacity_(frameCapacity)
{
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

void AudioPCMBuffer::setFrameLength(std::uint32_t frames) { frameLength_ = std::min(frames, frameCapacity_); }

float AudioPCMBuffer::sampleAsFloat(std::uint32_t frame, std::uint32_t channel) const
{
    auto const index = sampleIndex(frame, channel);
    if (format_.sampleType == SampleType::float32) {
        return floats_[index];
    }
    return static_cast<float>(ints_[index]) / 32768.0F;
}

} // namespace lumora::audio
