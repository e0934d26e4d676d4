#pragma once

#include "platform/audio/AudioFormat.hpp"
#include "platform/audio/AudioHardware.hpp"

#include <functional>
#include <memory>
#include <string>

namespace lumora::audio {

class PulseConnection;

// The input devices of a PulseAudio server (PipeWire's PulseAudio server too): its sources, monitors of outputs left
// out. A device's identifier is the source's index, its UID the source's name, its name the description. Every read
// asks the server, so the list, the default and the volumes are always the current ones. Any thread.
class PulseAudioHardware final : public AudioHardware {
public:
    // Nothing when no server answers. `server` empty: the user's default server.
    static std::shared_ptr<PulseAudioHardware> connect(std::string const& server = {});
    // The server's devices whenever one answers: until then no list can be read and the server is unreachable.
    static std::shared_ptr<PulseAudioHardware> connectWhenAvailable(std::string const& server = {});
    ~PulseAudioHardware() override;

    std::optional<std::vector<AudioDeviceID>> deviceIDs() const override;
    std::optional<std::uint32_t> inputStreamCount(AudioDeviceID device) const override;
    std::optional<std::string> name(AudioDeviceID device) const override;
    std::optional<std::string> uid(AudioDeviceID device) const override;
    std::optional<AudioDeviceID> defaultInputDevice() const override;
    // Element 0 is the device as a whole (the average of its channels), element N its channel N.
    std::optional<float> inputVolume(AudioDeviceID device, std::uint32_t element) const override;
    bool isServerReachable() const override;

    // The format the device records in: its own rate and channels, as 32-bit floats; unusable when it is gone.
    AudioFormat nativeFormat(AudioDeviceID device) const;

    std::shared_ptr<PulseConnection> const& connection() const { return connection_; }

private:
    explicit PulseAudioHardware(std::shared_ptr<PulseConnection> connection);

    std::shared_ptr<PulseConnection> connection_;
};

} // namespace lumora::audio
