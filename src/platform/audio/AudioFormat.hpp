#pragma once

#include <cmath>
#include <cstdint>

namespace lumora::audio {

enum class SampleType { float32, int16 };

// The shape of PCM audio. Interleaved samples go frame by frame; otherwise each channel is one block of its own.
struct AudioFormat {
    double sampleRate = 0; // hertz
    std::uint32_t channelCount = 0;
    SampleType sampleType = SampleType::float32;
    bool interleaved = true;

    // A format audio can actually flow in: a finite positive rate and at least one channel.
    bool isUsable() const { return std::isfinite(sampleRate) && sampleRate > 0 && channelCount > 0; }

    friend bool operator==(AudioFormat const&, AudioFormat const&) = default;
};

} // namespace lumora::audio
