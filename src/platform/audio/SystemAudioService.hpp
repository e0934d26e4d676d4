#pragma once

#include "platform/audio/AudioError.hpp"
#include "platform/audio/CaptureSampleBuffer.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lumora::audio {

// What the system's sound can be recorded from: the output everything plays on (here the sound server's default
// output, through its monitor). The monitor carries this process's own sound too: a monitor cannot leave one
// application out.
struct SystemAudioDisplay {
    std::string identifier; // what a stream records
    std::string name; // for people

    friend bool operator==(SystemAudioDisplay const&, SystemAudioDisplay const&) = default;
};

struct SystemAudioStreamConfiguration {
    double sampleRate = 48000;
    std::uint32_t channelCount = 1;
    // The name of the stream's own thread, on which its buffers arrive.
    std::string queueLabel;
};

// What a thread named after `queueLabel` is called by the system (its last dot-separated part, at most 15 bytes);
// called on the thread itself.
void nameCurrentThread(std::string const& queueLabel);

// A running recording of a display. After stop() returns no handler of the stream runs again; stopped from one of
// its own handlers, it ends once that handler returns.
class SystemAudioStream {
public:
    virtual ~SystemAudioStream() = default;
    virtual void stop() = 0;
};

// The system-audio recordings of this machine. Any thread but a stream's own.
class SystemAudioService {
public:
    // Buffers of 32-bit float samples in the configured rate and channels, one at a time on the stream's thread.
    using BufferHandler = std::function<void(CaptureSampleBuffer const& buffer)>;
    // The stream ended by itself (the output went away, the server stopped); called once, on the stream's thread,
    // and no buffer follows it.
    using StopHandler = std::function<void(AudioError const& error)>;

    virtual ~SystemAudioService() = default;

    // Empty when there is no output to record. Throws AudioError(serverUnreachable) when no server answers.
    virtual std::vector<SystemAudioDisplay> shareableDisplays() = 0;
    // Returns once the stream runs. Throws AudioError (serverUnreachable, engineStartFailed).
    virtual std::unique_ptr<SystemAudioStream> startStream(SystemAudioDisplay const& display,
        SystemAudioStreamConfiguration const& configuration, BufferHandler onBuffer, StopHandler onStop)
        = 0;
};

} // namespace lumora::audio
