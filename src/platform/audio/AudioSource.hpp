#pragma once

#include "platform/audio/AudioPCMBuffer.hpp"

#include <cstdint>
#include <memory>

namespace lumora::audio {

// Where a stand-in audio engine's input comes from. Used by one capture thread at a time.
class AudioSource {
public:
    virtual ~AudioSource() = default;

    // The format of the buffers read; unusable when the source offers no input.
    virtual AudioFormat format() const = 0;
    // Prepares reading from the start; throws AudioError when the source cannot deliver.
    virtual void open() = 0;
    // Up to `frames` frames; nothing at the end of the source.
    virtual std::shared_ptr<AudioPCMBuffer> read(std::uint32_t frames) = 0;
    // Called from another thread when the engine stops: a read that waits for audio must return soon.
    virtual void interrupt() { }
    // Called when the engine has stopped reading: lets go of what open() took (a device's stream), so that nothing
    // records between captures. The next open() takes it again.
    virtual void close() { }
};

} // namespace lumora::audio
