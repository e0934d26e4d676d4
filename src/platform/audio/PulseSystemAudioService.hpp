#pragma once

#include "platform/audio/SystemAudioService.hpp"

#include <memory>
#include <string>

namespace lumora::audio {

class PulseConnection;

// The system audio of a PulseAudio (or PipeWire) server: the monitor of its default output, recorded in the
// configured format (the server converts), on a capture thread of the stream's own. A server that has no default
// output, or an output without a monitor, has nothing to share.
class PulseSystemAudioService final : public SystemAudioService {
public:
    explicit PulseSystemAudioService(std::shared_ptr<PulseConnection> connection);
    // Reaches the server whenever it answers. `server` empty: the user's default server. Nothing only when no
    // connection can be made at all.
    static std::shared_ptr<PulseSystemAudioService> connectWhenAvailable(std::string const& server = {});

    std::vector<SystemAudioDisplay> shareableDisplays() override;
    std::unique_ptr<SystemAudioStream> startStream(SystemAudioDisplay const& display,
        SystemAudioStreamConfiguration const& configuration, BufferHandler onBuffer, StopHandler onStop) override;

private:
    std::shared_ptr<PulseConnection> connection_;
};

} // namespace lumora::audio
