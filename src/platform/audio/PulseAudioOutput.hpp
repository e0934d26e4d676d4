#pragma once

#include <memory>

#include "platform/audio/AudioPlayer.hpp"

namespace lumora::audio {

class PulseConnection;

// Plays sounds on the PulseAudio server's default output through a playback stream of the shared connection. A sound
// goes out in its own rate and channel count, as 32-bit floats, and the server converts it to the device's format.
// The server's thread writes the sound as the stream asks for it and drains the stream at its end; a stop, a new
// start or the output's destruction ends the stream at once. A stream the server fails or ends, or a server that goes
// away, ends the playback with a log line. No call waits for the server: each only takes the connection's lock, which
// its thread holds for the short time of a callback. start() and stop() on one thread; isPlaying() on any.
class PulseAudioOutput final : public AudioOutput {
public:
    explicit PulseAudioOutput(std::shared_ptr<PulseConnection> connection);
    ~PulseAudioOutput() override;
    PulseAudioOutput(PulseAudioOutput const&) = delete;
    PulseAudioOutput& operator=(PulseAudioOutput const&) = delete;

    // False when the server is unreachable or refuses the stream; a stream it fails later ends with a log line.
    bool start(std::shared_ptr<AudioPCMBuffer const> sound) override;
    void stop() override;
    // A stream is open that has not yet played out its sound.
    bool isPlaying() const;

private:
    struct Playback;

    std::shared_ptr<PulseConnection> connection_;
    // Under the connection's loop lock; its callbacks run on the server's thread.
    std::unique_ptr<Playback> playback_;
};

} // namespace lumora::audio
