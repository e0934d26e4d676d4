#pragma once

#include "platform/audio/AudioSource.hpp"

#include <functional>

namespace lumora::audio {

// A generated signal: every channel carries `sample(frameIndex)` (in -1...1) for `totalFrames` frames.
class GeneratedAudioSource final : public AudioSource {
public:
    using Generator = std::function<float(std::uint64_t frameIndex)>;

    GeneratedAudioSource(AudioFormat format, std::uint64_t totalFrames, Generator sample);

    // A sine of the given frequency (Hz) and amplitude (0...1).
    static std::shared_ptr<GeneratedAudioSource> sine(
        AudioFormat format, double seconds, double frequency, double amplitude);

    AudioFormat format() const override { return format_; }
    void open() override { position_ = 0; }
    std::shared_ptr<AudioPCMBuffer> read(std::uint32_t frames) override;

private:
    AudioFormat format_;
    std::uint64_t totalFrames_;
    Generator sample_;
    std::uint64_t position_ = 0;
};

} // namespace lumora::audio
