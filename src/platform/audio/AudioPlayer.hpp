#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "platform/audio/AudioPCMBuffer.hpp"
#include "platform/ui/Signal.hpp"
#include "runtime/Clock.hpp"

namespace lumora::audio {

// Where a player's sound goes. start() gets the whole decoded sound and replaces any sound still playing, and tells
// whether it started (false when the device cannot play it now, with the reason in the log); stop() ends it early.
// Main thread only.
class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    virtual bool start(std::shared_ptr<AudioPCMBuffer const> sound) = 0;
    virtual void stop() = 0;
};

// Plays the contents of a sound file once. Its position follows the clock from the moment it starts, so it plays
// for the sound's duration with or without an output device. Main thread only.
class AudioPlayer {
public:
    // Decodes `contents` (any format the sound-file library reads). Throws AudioError(fileUnreadable) when they are
    // no sound. `output` none: the sound is played silently (no output device).
    static std::unique_ptr<AudioPlayer> create(
        std::span<std::uint8_t const> contents, Clock& clock, std::shared_ptr<AudioOutput> output = nullptr);

    // Starts from the beginning (again, after a stop or the end). Whether it started: false, and stopped, when the
    // output refused the sound.
    bool play();
    void stop();
    double durationSeconds() const;
    // Seconds since the start, up to the duration; 0 when stopped.
    double currentTimeSeconds() const;
    // Started, not stopped, and the clock has not yet reached its end.
    bool isPlaying() const;
    // Emitted after each play() and each stop() that ended a playback; the end by the clock is not told.
    ui::Signal<>& stateChanged() { return stateChanged_; }

private:
    AudioPlayer(std::shared_ptr<AudioPCMBuffer const> sound, Clock& clock, std::shared_ptr<AudioOutput> output);

    std::shared_ptr<AudioPCMBuffer const> sound_;
    Clock& clock_;
    std::shared_ptr<AudioOutput> output_;
    std::optional<std::chrono::nanoseconds> startedAt_; // uptime of the start; none while stopped
    ui::Signal<> stateChanged_;
};

} // namespace lumora::audio
