#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "runtime/Clock.hpp"

namespace lumora::test {

// A manual clock that tells when it has been read: a component that starts a deadline reads it, so a test can
// wait for that moment before moving time.
class WatchedClock final : public Clock {
public:
    Date now() const override { return clock_.now(); }
    // Counted once read, so that a test that moves time after the wait moves it after this reading.
    std::chrono::nanoseconds uptime() const override
    {
        auto const value = clock_.uptime();
        {
            std::lock_guard lock(mutex_);
            ++reads_;
        }
        read_.notify_all();
        return value;
    }
    void advance(std::chrono::nanoseconds step) { clock_.advance(step); }
    // Waits until the uptime has been read `count` times in all.
    void waitForReads(int count = 1)
    {
        std::unique_lock lock(mutex_);
        read_.wait(lock, [&] { return reads_ >= count; });
    }

private:
    ManualClock clock_;
    mutable std::mutex mutex_; // guards: reads_
    mutable std::condition_variable read_;
    mutable int reads_ = 0;
};

} // namespace lumora::test
