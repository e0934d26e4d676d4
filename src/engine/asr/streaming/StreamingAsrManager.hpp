#pragma once

#include "runtime/Task.hpp"

#include <functional>
#include <string>

namespace lumora::audio {
class AudioPCMBuffer;
}

namespace velquor {

// What every streaming recogniser offers: load, feed audio, process it, read partial text, finish, reset, release.
// Each implementation serialises its own work, so every call (and the callback) may come from any thread.
class StreamingAsrManager {
public:
    virtual ~StreamingAsrManager() = default;

    virtual std::string displayName() const = 0;
    virtual lumora::Task<void> loadModels() = 0;
    // Converts the buffer to 16 kHz mono and queues it. Throws the converter's errors.
    virtual void appendAudio(lumora::audio::AudioPCMBuffer const& buffer) = 0;
    // Throws ASRError::notInitialized before loadModels() has succeeded.
    virtual lumora::Task<void> processBufferedAudio() = 0;
    // The final transcript. Throws ASRError::notInitialized before loadModels() has succeeded.
    virtual lumora::Task<std::string> finish() = 0;
    virtual lumora::Task<void> reset() = 0;
    // Releases the models; never throws.
    virtual lumora::Task<void> cleanup() = 0;
    // The callback receives each new partial transcript on whichever thread the recogniser works on; it must be safe
    // to call from any thread.
    virtual void setPartialTranscriptCallback(std::function<void(std::string const&)> callback) = 0;
    virtual std::string getPartialTranscript() = 0;

protected:
    StreamingAsrManager() = default;
    StreamingAsrManager(StreamingAsrManager const&) = default;
    StreamingAsrManager& operator=(StreamingAsrManager const&) = default;
};

} // namespace velquor
