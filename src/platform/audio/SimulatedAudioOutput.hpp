#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "platform/audio/AudioPlayer.hpp"

namespace lumora::audio {

// An output device that plays nothing aloud but keeps what it was given: the sound, the moment of its start by the
// clock, and whether it was stopped, for tests and for a page that shows what plays. A start while a sound plays
// replaces it. Main thread only.
class SimulatedAudioOutput final : public AudioOutput {
public:
    explicit SimulatedAudioOutput(Clock& clock);

    bool start(std::shared_ptr<AudioPCMBuffer const> sound) override;
    void stop() override;

    // The sound of the last start; none before the first.
    std::shared_ptr<AudioPCMBuffer const> const& sound() const { return sound_; }
    double durationSeconds() const;
    // Uptime of the last start.
    std::optional<std::chrono::nanoseconds> startedAt() const { return startedAt_; }
    // Stopped since the last start.
    bool wasStopped() const { return stopped_; }
    // Started, not stopped, and the clock has not yet reached the sound's end.
    bool isPlaying() const;
    // Seconds of the sound played since the last start, up to its duration; 0 once stopped.
    double positionSeconds() const;
    int startCount() const { return starts_; }

private:
    Clock& clock_;
    std::shared_ptr<AudioPCMBuffer const> sound_;
    std::optional<std::chrono::nanoseconds> startedAt_;
    bool stopped_ = false;
    int starts_ = 0;
};

} // namespace lumora::audio
