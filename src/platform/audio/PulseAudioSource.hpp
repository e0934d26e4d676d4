#pragma once

#include "platform/audio/AudioHardware.hpp"
#include "platform/audio/AudioSource.hpp"

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

struct pa_stream;

namespace lumora::audio {

class PulseAudioHardware;

// A record stream of one PulseAudio source (or the default input), read by one capture thread: a read waits until
// the server has delivered enough audio, or until interrupt() or the stream's end.
class PulseAudioSource final : public AudioSource {
public:
    explicit PulseAudioSource(std::shared_ptr<PulseAudioHardware const> hardware);
    ~PulseAudioSource() override;

    // Nothing: the server's default input, resolved when the format is read or the stream opens.
    void setDevice(std::optional<AudioDeviceID> device);
    std::optional<AudioDeviceID> device() const;
    // The device a stream records from now: the chosen one, else the default input.
    std::optional<AudioDeviceID> effectiveDevice() const;

    AudioFormat format() const override;
    // Throws AudioError(engineStartFailed) when the server refuses the stream.
    void open() override;
    std::shared_ptr<AudioPCMBuffer> read(std::uint32_t frames) override;
    void interrupt() override;
    void close() override;

private:
    void closeStream();

    std::shared_ptr<PulseAudioHardware const> hardware_;
    mutable std::mutex mutex_; // guards: device_ (never held while waiting for the server)
    std::optional<AudioDeviceID> device_;
    // Under the connection's loop lock.
    pa_stream* stream_ = nullptr;
    AudioFormat streamFormat_;
    std::deque<float> pending_;
    bool interrupted_ = false;
};

} // namespace lumora::audio
