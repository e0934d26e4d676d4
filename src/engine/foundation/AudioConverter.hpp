#pragma once

#include "engine/foundation/AppLogger.hpp"
#include "platform/audio/AudioFormat.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace lumora::audio {
class AudioPCMBuffer;
class CaptureSampleBuffer;
} // namespace lumora::audio

namespace velquor {

// Turns audio files, PCM buffers, capture sample buffers and float arrays at other rates into mono float samples at
// the target format's rate: mono and stereo input through the platform's converter at its best quality, three or more
// channels through a linear-interpolation resampler of its own. Fields never change after construction and every call
// makes its own platform converter and buffers, so one converter may serve several threads at once.
//
// Conversions throw AudioConverterError, or the platform reader's lumora::audio::AudioError for a file it cannot open.
// Frame counts beyond the platform buffers' 32-bit range fail with failedToCreateBuffer.
class AudioConverter {
public:
    // Without a target: 32-bit float, 16000 Hz, one channel, non-interleaved. Throws std::invalid_argument for a
    // target without channels or whose rate is not finite and positive.
    explicit AudioConverter(std::optional<lumora::audio::AudioFormat> targetFormat = std::nullopt, bool debug = false);
    // Target: 32-bit float, mono, non-interleaved at `sampleRate` (Hz).
    explicit AudioConverter(double sampleRate, bool debug = false);

    AppLogger const& logger() const { return logger_; }
    lumora::audio::AudioFormat const& targetFormat() const { return targetFormat_; }
    bool debug() const { return debug_; }

    std::vector<float> resampleAudioFile(std::filesystem::path const& file) const;
    std::vector<float> resampleBuffer(lumora::audio::AudioPCMBuffer const& buffer) const;
    std::vector<float> resample(std::span<float const> samples, double sampleRate) const;
    // Always converts, even a buffer already in the target format.
    std::vector<float> resampleSampleBuffer(lumora::audio::CaptureSampleBuffer const& sampleBuffer) const;
    // The sample buffer's frames in its own format, unconverted.
    std::shared_ptr<lumora::audio::AudioPCMBuffer> extractAVAudioPCMBuffer(
        lumora::audio::CaptureSampleBuffer const& sampleBuffer) const;

private:
    bool matchesTargetFormat(lumora::audio::AudioFormat const& format) const;
    std::vector<float> convertBuffer(
        lumora::audio::AudioPCMBuffer const& buffer, lumora::audio::AudioFormat const& format) const;
    std::vector<float> manualResample(
        lumora::audio::AudioPCMBuffer const& buffer, lumora::audio::AudioFormat const& format) const;
    std::vector<float> convertSamples(std::span<float const> samples, double sourceRate, double targetRate) const;
    std::vector<float> monoSamples(lumora::audio::AudioPCMBuffer const& buffer) const;

    AppLogger logger_;
    lumora::audio::AudioFormat targetFormat_;
    bool debug_;
};

} // namespace velquor
