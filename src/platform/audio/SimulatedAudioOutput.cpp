/*
 * Keeps a sound and the clock's uptime at its start, then works out playing state and position
 * from the time elapsed whenever asked, so no timer or thread runs.
 */
#include "platform/audio/SimulatedAudioOutput.hpp"

#include <algorithm>

namespace lumora::audio {

SimulatedAudioOutput::SimulatedAudioOutput(Clock& clock)
    : clock_(clock)
{
}

bool SimulatedAudioOutput::start(std::shared_ptr<AudioPCMBuffer const> sound)
{
    sound_ = std::move(sound);
    startedAt_ = clock_.uptime();
    stopped_ = false;
    ++starts_;
    return true;
}

void SimulatedAudioOutput::stop()
{
    // Before the first start there is nothing to stop, so wasStopped() stays false.
    if (startedAt_) {
        stopped_ = true;
    }
}

double SimulatedAudioOutput::durationSeconds() const
{
    if (!sound_ || !sound_->format().isUsable()) {
        return 0;
    }
    return static_cast<double>(sound_->frameLength()) / sound_->format().sampleRate;
}

bool SimulatedAudioOutput::isPlaying() const
{
    return startedAt_ && !stopped_
        && std::chrono::duration<double>(clock_.uptime() - *startedAt_).count() < durationSeconds();
}

double SimulatedAudioOutput::positionSeconds() const
{
    if (!startedAt_ || stopped_) {
        return 0;
    }
    // The clock runs on past the end: 5 s into a 2 s sound this gives 2.
    return std::min(std::chrono::duration<double>(clock_.uptime() - *startedAt_).count(), durationSeconds());
}

} // namespace lumora::audio
