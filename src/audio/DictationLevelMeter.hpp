#pragma once

#include "platform/ui/Observable.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

namespace lumora {

// The observable input level (0...1) drawn by the overlay. Peaks arrive from any thread and are folded into one
// maximum; the level is published on the main actor at most every 0.05 s, with a fast rise and a slow fall that keeps
// publishing until it reaches 0. Pacing uses the clock's monotonic uptime, so a change of the wall date cannot stall
// it.
class DictationLevelMeter final : public ui::Observable {
public:
    static constexpr std::chrono::milliseconds publishInterval { 50 };
    static constexpr double decayFactor = 0.82;

    DictationLevelMeter(MainExecutor& mainExecutor, Clock& clock);
    ~DictationLevelMeter() override;

    ui::Published<double> level { *this, 0.0 };

    // Any thread: the bytes of one 16 kHz buffer (signed 16-bit little-endian mono).
    void submit(std::span<std::uint8_t const> pcm16);
    // Any thread: a normalised peak, 0...1.
    void record(double peak);
    // Main actor: clears the meter; a publication already scheduled still runs.
    void reset();

    // The level a peak maps to: -50 dBFS and below give 0, -6 dBFS and above give 1.
    static double mappedLevel(double peak);

private:
    void publish();

    MainExecutor& mainExecutor_;
    Clock& clock_;
    // Scheduled publications hold this weakly so that none runs after the meter is gone.
    std::shared_ptr<DictationLevelMeter*> self_;

    std::mutex mutex_;
    // guards: peak_, isScheduled_, lastPublish_
    double peak_ = 0.0;
    bool isScheduled_ = false;
    std::optional<std::chrono::nanoseconds> lastPublish_; // uptime of the last publication; none before any
};

} // namespace lumora
