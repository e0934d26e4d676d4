/*
 * Produces audio from a function of the frame index instead of a device. read() continues at
 * position_ and moves it on by what it made, so successive buffers join without a gap, and open()
 * rewinds to frame 0.
 */
#include "platform/audio/GeneratedAudioSource.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lumora::audio {

GeneratedAudioSource::GeneratedAudioSource(AudioFormat format, std::uint64_t totalFrames, Generator sample)
    : format_(format)
    , totalFrames_(totalFrames)
    , sample_(std::move(sample))
{
}

std::shared_ptr<GeneratedAudioSource> GeneratedAudioSource::sine(
    AudioFormat format, double seconds, double frequency, double amplitude)
{
    double const rate = format.sampleRate;
    // The fraction of a frame is cut off: 0.5 seconds at 16000 Hz gives 8000 frames.
    auto const frames = static_cast<std::uint64_t>(seconds * rate);
    return std::make_shared<GeneratedAudioSource>(format, frames, [=](std::uint64_t index) {
        return static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency * index / rate));
    });
}

std::shared_ptr<AudioPCMBuffer> GeneratedAudioSource::read(std::uint32_t frames)
{
    if (position_ >= totalFrames_ || frames == 0) {
        return nullptr;
    }
    // The minimum is taken in 64 bits, so a long remainder is not truncated before the comparison.
    auto const count = static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, totalFrames_ - position_));
    auto buffer = AudioPCMBuffer::make(format_, count);
    for (std::uint32_t frame = 0; frame < count; ++frame) {
        float const value = sample_(position_ + frame);
        for (std::uint32_t channel = 0; channel < format_.channelCount; ++channel) {
            auto const index = buffer->sampleIndex(frame, channel);
            if (format_.sampleType == SampleType::float32) {
                buffer->floatSamples()[index] = value;
            } else {
                // Only integer output is clamped, which keeps the cast in range: 1.5 becomes 32767
                // and -1 becomes -32767.
                buffer->int16Samples()[index]
                    = static_cast<std::int16_t>(std::lrint(std::clamp(value, -1.0F, 1.0F) * 32767.0F));
            }
        }
    }
    buffer->setFrameLength(count);
    position_ += count;
    return buffer;
}

} // namespace lumora::audio
