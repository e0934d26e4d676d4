/*
 * Turns audio peaks into a paced level. Peaks gather in one maximum while at most one publication
 * is pending; publish() takes that maximum, updates the level and, while it is above zero, calls
 * record(0.0) to book the next step, so the fall goes on without new audio.
 */
#include "audio/DictationLevelMeter.hpp"

#include "audio/detail/Pcm16.hpp"

#include <algorithm>
#include <cmath>

namespace lumora {

DictationLevelMeter::DictationLevelMeter(MainExecutor& mainExecutor, Clock& clock)
    : mainExecutor_(mainExecutor)
    , clock_(clock)
    , self_(std::make_shared<DictationLevelMeter*>(this))
{
}

DictationLevelMeter::~DictationLevelMeter() = default;

void DictationLevelMeter::submit(std::span<std::uint8_t const> pcm16)
{
    double const peak = std::min(1.0, detail::pcm16PeakMagnitude(pcm16) / 32768.0);
    record(peak);
}

void DictationLevelMeter::record(double peak)
{
    std::chrono::nanoseconds delay { 0 };
    {
        std::lock_guard lock(mutex_);
        peak_ = std::max(peak_, peak);
        if (isScheduled_) {
            return;
        }
        isScheduled_ = true;
        if (lastPublish_) {
            // A publication 20 ms ago gives a delay of 30 ms; after 50 ms or more the work is
            // posted at once.
            delay = std::chrono::nanoseconds(publishInterval) - (clock_.uptime() - *lastPublish_);
        }
    }
    std::weak_ptr<DictationLevelMeter*> weak = self_;
    auto work = [weak] {
        if (auto self = weak.lock()) {
            (*self)->publish();
        }
    };
    if (delay > std::chrono::nanoseconds::zero()) {
        mainExecutor_.postAfter(delay, std::move(work));
    } else {
        mainExecutor_.post(std::move(work));
    }
}

void DictationLevelMeter::reset()
{
    {
        // isScheduled_ stays as it is, since queued work will still run and clear it.
        std::lock_guard lock(mutex_);
        peak_ = 0.0;
        lastPublish_.reset();
    }
    level = 0.0;
}

double DictationLevelMeter::mappedLevel(double peak)
{
    if (peak <= 0.0) {
        return 0.0;
    }
    double const decibels = 20.0 * std::log10(std::min(peak, 1.0));
    // A peak of 0.1 is -20 dB and maps to 30 / 44, about 0.68.
    return std::clamp((decibels + 50.0) / 44.0, 0.0, 1.0);
}

void DictationLevelMeter::publish()
{
    double taken = 0.0;
    {
        std::lock_guard lock(mutex_);
        taken = peak_;
        peak_ = 0.0;
        isScheduled_ = false;
        lastPublish_ = clock_.uptime();
    }
    double const target = mappedLevel(taken);
    // In silence a level of 1.0 drops below 0.01 at the 24th step and snaps to 0.
    double next = target > *level ? target : *level * decayFactor;
    if (next < 0.01) {
        next = 0.0;
    }
    level = next;
    if (*level > 0.0) {
        record(0.0);
    }
}

} // namespace lumora
