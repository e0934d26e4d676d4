#pragma once

#include <chrono>
#include <mutex>

namespace lumora {

using Date = std::chrono::system_clock::time_point;

// The one source of time: every delay, timer, watchdog and date goes through an injected Clock so that tests can move
// time by hand. All calls of every Clock may run from any thread.
class Clock {
public:
    virtual ~Clock() = default;

    // Wall-clock date.
    virtual Date now() const = 0;
    // Monotonic time since an arbitrary origin; timers are expressed in it.
    virtual std::chrono::nanoseconds uptime() const = 0;
};

// The machine's clocks.
class SystemClock final : public Clock {
public:
    static SystemClock& shared();

    Date now() const override;
    std::chrono::nanoseconds uptime() const override;
};

// A clock that moves only when told to: starts at the given date with uptime 0.
class ManualClock final : public Clock {
public:
    explicit ManualClock(Date start = Date {});

    Date now() const override;
    std::chrono::nanoseconds uptime() const override;

    // Moves the wall date and the uptime together; a negative step throws std::invalid_argument.
    void advance(std::chrono::nanoseconds step);
    // Moves only the wall date (the user changed the system time); the uptime stays.
    void setNow(Date date);

private:
    mutable std::mutex mutex_;
    // guards: now_, uptime_
    Date now_;
    std::chrono::nanoseconds uptime_ { 0 };
};

} // namespace lumora
