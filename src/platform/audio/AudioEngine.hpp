#pragma once

#include "platform/audio/AudioHardware.hpp"
#include "platform/audio/AudioPCMBuffer.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace lumora::audio {

// The audio engine's input side: one input node with a tap, a current device, and a configuration-change
// notification. Control calls come from one thread at a time; the tap block runs on the engine's capture thread,
// configuration observers on whichever thread posts the change.
class AudioEngine {
public:
    using TapBlock = std::function<void(std::shared_ptr<AudioPCMBuffer const> const& buffer)>;
    using ObserverID = std::uint64_t;

    virtual ~AudioEngine() = default;

    // The input node's output format on bus 0; unusable when there is no input.
    virtual AudioFormat inputFormat() = 0;
    // Sets the input unit's current device; false is the failure status.
    virtual bool setCurrentInputDevice(AudioDeviceID device) = 0;
    virtual std::optional<AudioDeviceID> currentInputDevice() const = 0;

    // Buffers of `bufferFrames` frames in `format` go to `block` while the engine runs. One tap at a time.
    virtual void installTap(std::uint32_t bufferFrames, AudioFormat format, TapBlock block) = 0;
    virtual void removeTap() = 0;

    virtual void prepare() = 0;
    // Throws AudioError(engineStartFailed) or the source's own error when capture cannot begin.
    virtual void start() = 0;
    // Stops capture; when it returns, no tap block is running or will run. Safe when stopped.
    virtual void stop() = 0;

    virtual ObserverID addConfigurationChangeObserver(std::function<void()> observer) = 0;
    virtual void removeConfigurationChangeObserver(ObserverID id) = 0;
};

} // namespace lumora::audio
