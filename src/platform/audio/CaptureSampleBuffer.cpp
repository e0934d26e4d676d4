/*
 * Copies a range of captured frames out of raw bytes into a PCM buffer of the same format. Every
 * check runs before the first memcpy, so a refused copy leaves the destination untouched.
 * Interleaved audio then goes in one block, other audio channel by channel.
 */
#include "platform/audio/CaptureSampleBuffer.hpp"

#include <cstring>

namespace lumora::audio {

CaptureSampleBuffer::CaptureSampleBuffer(
    std::optional<AudioFormat> formatDescription, std::int64_t sampleCount, std::vector<std::byte> bytes)
    : formatDescription_(formatDescription)
    , sampleCount_(sampleCount)
    , bytes_(std::move(bytes))
{
}

std::int32_t CaptureSampleBuffer::copyPCMData(
    std::int64_t frameOffset, std::int64_t frameCount, AudioPCMBuffer& destination) const
{
    if (!formatDescription_ || !formatDescription_->isUsable() || destination.format() != *formatDescription_
        || frameCount < 0 || frameCount > std::int64_t { destination.frameCapacity() }) {
        return copyDestinationMismatch;
    }
    AudioFormat const& format = *formatDescription_;
    std::size_t const sampleBytes = format.sampleType == SampleType::float32 ? sizeof(float) : sizeof(std::int16_t);
    auto const channels = std::int64_t { format.channelCount };
    // The offset is compared with a difference of two non-negative numbers, which cannot overflow
    // as offset plus count could. With 100 frames and 40 asked for, offset 60 passes and 61 fails.
    if (frameOffset < 0 || sampleCount_ < 0 || frameOffset > sampleCount_ - frameCount
        || bytes_.size() / sampleBytes / static_cast<std::size_t>(channels) < static_cast<std::size_t>(sampleCount_)) {
        return copyOutOfRange;
    }
    // An empty range still has to pass the checks above, but needs no sample pointers.
    if (frameCount == 0) {
        return copySucceeded;
    }
    auto* target = format.sampleType == SampleType::float32
        ? reinterpret_cast<std::byte*>(destination.floatSamples().data())
        : reinterpret_cast<std::byte*>(destination.int16Samples().data());
    if (format.interleaved) {
        std::memcpy(target, bytes_.data() + static_cast<std::size_t>(frameOffset * channels) * sampleBytes,
            static_cast<std::size_t>(frameCount * channels) * sampleBytes);
        return copySucceeded;
    }
    for (std::uint32_t channel = 0; channel < format.channelCount; ++channel) {
        // With 100 frames per channel, channel 1 from offset 10 starts at sample 110, byte 440 for
        // floats.
        auto const source = static_cast<std::size_t>(channel * sampleCount_ + frameOffset) * sampleBytes;
        std::memcpy(target + destination.sampleIndex(0, channel) * sampleBytes, bytes_.data() + source,
            static_cast<std::size_t>(frameCount) * sampleBytes);
    }
    return copySucceeded;
}

} // namespace lumora::audio
