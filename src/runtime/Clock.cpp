/*
 * Reads time from the machine, or from a date and an uptime kept under one mutex and moved by
 * hand. The manual uptime changes only in advance(), which refuses negative steps, while setNow()
 * may move the date either way.
 */
#include "runtime/Clock.hpp"

#include <stdexcept>

namespace lumora {

SystemClock& SystemClock::shared()
{
    static SystemClock clock;
    return clock;
}

Date SystemClock::now() const { return std::chrono::system_clock::now(); }

std::chrono::nanoseconds SystemClock::uptime() const
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

ManualClock::ManualClock(Date start)
    : now_(start)
{
}

Date ManualClock::now() const
{
    std::lock_guard lock(mutex_);
    return now_;
}

std::chrono::nanoseconds ManualClock::uptime() const
{
    std::lock_guard lock(mutex_);
    return uptime_;
}

void ManualClock::advance(std::chrono::nanoseconds step)
{
    if (step < std::chrono::nanoseconds::zero()) {
        throw std::invalid_argument("ManualClock::advance: negative step of " + std::to_string(step.count()) + " ns");
    }
    std::lock_guard lock(mutex_);
    // The date's unit may be coarser than a nanosecond; the cast then drops a remainder that the
    // uptime keeps.
    now_ += std::chrono::duration_cast<Date::duration>(step);
    uptime_ += step;
}

void ManualClock::setNow(Date date)
{
    std::lock_guard lock(mutex_);
    now_ = date;
}

} // namespace lumora
