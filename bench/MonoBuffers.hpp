#pragma once

#include "platform/audio/AudioPCMBuffer.hpp"

#include <cstdint>
#include <memory>

namespace lumora::bench {

// A 16 kHz mono float buffer of `count` samples of `source` (anything with `float sample(std::int64_t)`) from `at`.
template <typename Source>
std::shared_ptr<lumora::audio::AudioPCMBuffer const> monoBufferAt(
    Source const& source, std::int64_t at, std::int64_t count)
{
    auto buffer = lumora::audio::AudioPCMBuffer::make(
        { 16000, 1, lumora::audio::SampleType::float32, false }, static_cast<std::uint32_t>(count));
    auto samples = buffer->floatSamples();
    for (std::int64_t i = 0; i < count; ++i) {
        samples[static_cast<std::size_t>(i)] = source.sample(at + i);
    }
    buffer->setFrameLength(static_cast<std::uint32_t>(count));
    return buffer;
}

} // namespace lumora::bench
