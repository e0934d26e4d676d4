#pragma once

#include "platform/audio/AudioEngine.hpp"

#include <memory>

namespace lumora::audio {

class PulseAudioHardware;
class PulseAudioSource;
class SourceAudioEngine;

// An audio engine recording from a PulseAudio source at the source's own rate and channel count, as 32-bit floats:
// the chosen device, or the server's default input while none is chosen. The configuration-change notification
// comes (on the server's thread) when the device recorded from goes away or, while following the default input,
// when the default changes; an observer must not call the engine or the hardware back, as the server's thread
// cannot wait for itself. Threads as AudioEngine says; the tap runs on the engine's capture thread.
class PulseAudioEngine final : public AudioEngine {
public:
    explicit PulseAudioEngine(std::shared_ptr<PulseAudioHardware const> hardware);
    ~PulseAudioEngine() override;

    AudioFormat inputFormat() override;
    // False for a device the server does not list as an input.
    bool setCurrentInputDevice(AudioDeviceID device) override;
    std::optional<AudioDeviceID> currentInputDevice() const override;
    void installTap(std::uint32_t bufferFrames, AudioFormat format, TapBlock block) override;
    void removeTap() override;
    void prepare() override { }
    void start() override;
    void stop() override;
    ObserverID addConfigurationChangeObserver(std::function<void()> observer) override;
    void removeConfigurationChangeObserver(ObserverID id) override;

private:
    std::shared_ptr<PulseAudioHardware const> hardware_;
    std::shared_ptr<PulseAudioSource> source_;
    std::unique_ptr<SourceAudioEngine> engine_;
    std::uint64_t subscription_ = 0;
};

} // namespace lumora::audio
